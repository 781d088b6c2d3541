; HOLD kind ticks
; A foreground program that makes DOS look busy, the way real DOS does while
; it runs a function, so the pop-up's safety rules can be seen at work (the
; emulator's own DOS never sets these flags and never calls INT 28h).
;   kind i: the InDOS flag (the address INT 21h AH=34h gives) is set to 1;
;        c: the critical-error flag (the byte before InDOS) is set to 1;
;        p: the print-screen status (0050:0000) is set to 1;
;        w: InDOS is set to 1 and the probe calls INT 28h (DOS idle) in a
;           loop, as DOS does while it waits for a key;
;        n: nothing is set.
; The flag is set before HELD.TXT is written. The probe watches the keyboard
; (its INT 9 handler runs before the resident copy's) for the first press of
; the F key, writes PRESSED.TXT then, and `ticks` timer ticks after that
; press writes CLEARED.TXT and clears the flag. The screen is filled with letters
; in white on blue. Q ends the probe; every flag is cleared on the way out.
%include "probe.inc"
        call ParseArguments
        cmp byte [ArgumentCount], 2
        jb ExitProbe
        mov si, [ArgumentTable]
        mov al, [si]
        or al, 20h
        mov [Kind], al
        mov si, [ArgumentTable + 2]
        call ParseDecimal
        mov [HoldTicks], ax
        ; Where the flag lives.
        mov ah, 34h
        int 21h
        mov [FlagOffset], bx
        mov [FlagSegment], es
        cmp byte [Kind], 'c'
        jne .not_critical
        dec word [FlagOffset]
.not_critical:
        cmp byte [Kind], 'p'
        jne .not_print
        mov word [FlagOffset], 0
        mov word [FlagSegment], 50h
.not_print:
        push cs
        pop es
        ; Our keyboard watcher goes in front of every handler loaded before.
        mov ax, 3509h
        int 21h
        mov [OldKeyboard], bx
        mov [OldKeyboard + 2], es
        mov ax, 2509h
        mov dx, Keyboard
        int 21h
        mov ax, 0B800h
        mov es, ax
        xor di, di
        mov ah, 1Fh
        call FillScreen80x25
        push cs
        pop es
        mov ah, 02h
        xor bh, bh
        mov dx, 0C27h
        int 10h
        cmp byte [Kind], 'n'
        je .ready
        call SetFlag
.ready: mov dx, NameHeld
        call WriteMark
.loop:  cmp byte [Kind], 'w'
        jne .no_idle
        cmp byte [FlagSet], 0
        je .no_idle
        int 28h
.no_idle:
        cmp byte [Pressed], 0
        je .keys
        cmp byte [PressReported], 0
        jne .clear
        mov byte [PressReported], 1
        mov dx, NamePressed
        call WriteMark
.clear: cmp byte [FlagSet], 0
        je .keys
        call BiosTicks
        sub ax, [PressTick]
        cmp ax, [HoldTicks]
        jb .keys
        ; The report goes first: its DOS calls would make a moment at
        ; which the resident copy may pop up, so that the window could come
        ; before a report written after the clear.
        mov dx, NameCleared
        call WriteMark
        call ClearFlag
.keys:  call ReadQuitKey
        jne .loop
        call ClearFlag
        push ds
        lds dx, [OldKeyboard]
        mov ax, 2509h
        int 21h
        pop ds
        jmp ExitProbe

; SetFlag / ClearFlag: the chosen flag byte to 1 or 0.
; Modf: BX, ES
SetFlag:
        les bx, [FlagOffset]
        mov byte [es:bx], 1
        mov byte [FlagSet], 1
        push cs
        pop es
        ret
ClearFlag:
        cmp byte [FlagSet], 0
        je .done
        les bx, [FlagOffset]
        mov byte [es:bx], 0
        mov byte [FlagSet], 0
        push cs
        pop es
.done:  ret

; Keyboard (INT 9): notes the tick of the first make code of F (21h), then
; lets the previous handlers (the resident copy's among them) have the key.
Keyboard:
        push ax
        in al, 60h
        cmp al, 21h
        jne .chain
        cmp byte [cs:Pressed], 0
        jne .chain
        push ds
        push word 40h
        pop ds
        mov ax, [6Ch]
        pop ds
        mov [cs:PressTick], ax
        mov byte [cs:Pressed], 1
.chain: pop ax
        jmp far [cs:OldKeyboard]

Kind          db 0
FlagSet       db 0
Pressed       db 0
PressReported db 0
PressTick     dw 0
HoldTicks     dw 0
FlagOffset    dw 0
FlagSegment   dw 0
OldKeyboard   dd 0
NameHeld      db "HELD.TXT", 0
NamePressed   db "PRESSED.TXT", 0
NameCleared   db "CLEARED.TXT", 0
