; IDLEKEY        stays resident: the keyboard BIOS's waiting reads (INT 16h
;                AH=00h and 10h) halt the processor until a key is there
; For DOSBox, whose own BIOS waits for a key in a loop without HLT: its
; shell waiting at the prompt kept the emulator at about 0.35 of a host core,
; a program halting in a loop at about 0.1 (DOSBox-X's wait rests already).
; Loaded at start-up before everything else, as an idle utility on a real
; PC is; every later hook of INT 16h runs before it. The look for a key
; (AH=01h or 11h) goes to the BIOS with interrupts off on return, and the
; STI before the HLT holds off a key's interrupt that came meanwhile until
; the HLT, so no key waits for the next tick. The read itself is then the
; BIOS's own. Writes nothing; frees its environment; its PSP and 50 bytes stay.
        cpu 386
        org 100h
        jmp Install

KeyCall:
        cmp ah, 00h
        je .wait
        cmp ah, 10h
        jne .chain
.wait:  push ax
.look:  pop ax
        push ax
        inc ah                          ; 00h -> 01h, 10h -> 11h
        pushf
        call far [cs:OldKey]
        cli
        jnz .key
        sti
        hlt
        jmp .look
.key:   pop ax
.chain: jmp far [cs:OldKey]

OldKey  dd 0
ResidentEnd:

Install:
        mov ax, 3516h
        int 21h
        mov [OldKey], bx
        mov [OldKey + 2], es
        mov ax, 2516h
        mov dx, KeyCall
        int 21h
        mov es, [2Ch]
        mov ah, 49h
        int 21h
        mov word [2Ch], 0
        mov ax, 3100h
        mov dx, (ResidentEnd - $$ + 100h + 15) / 16
        int 21h
