; IDLE.SYS       a device driver (DEVICE=IDLE.SYS): the DOS idle call
;                (INT 28h) halts the CPU when the machine is idle
; For the Enhanced DR-DOS kernel in QEMU, which has no idle halt of its own
; (FreeDOS has IDLEHALT=1): without one, a DOS waiting at its prompt spins
; and QEMU's emulated CPU keeps a host core busy. Loaded from CONFIG.SYS,
; before everything else, so every later hook of INT 28h (Mirelap's) runs
; before this one: the kernel still makes its idle calls and they still
; serve whatever hooked them; only the last link, after all of them, waits
; with HLT for the next interrupt (a tick or a key), as an idle utility on a
; real PC does. As a driver it is part of the system's memory: MEM /C lists
; no module of its own.
; The EDR kernel calls INT 28h on console output too (a halt there made MEM
; take a tick a character), so it halts only when the machine is idle: no
; video BIOS call since the last idle call, no key waiting, interrupts on
; for the caller and no hardware interrupt in service at the controller.
        cpu 386
        org 0

Header: dd -1                           ; the only driver in the file
        dw 8000h                        ; a character device
        dw Strategy, Interrupt
        db 'IDLE$   '

Request dd 0

Strategy:
        mov [cs:Request], bx
        mov [cs:Request + 2], es
        retf

; Interrupt: INIT hooks the vectors and keeps the resident part; every
; other command is answered "done".
Interrupt:
        push ax
        push bx
        push ds
        lds bx, [cs:Request]
        mov word [bx + 3], 0100h        ; status: done
        cmp byte [bx + 2], 0
        jne .out
        mov word [bx + 14], ResidentEnd
        mov [bx + 16], cs
        push es
        xor ax, ax
        mov es, ax
        cli
        mov ax, [es:28h * 4]
        mov [cs:OldIdle], ax
        mov ax, [es:28h * 4 + 2]
        mov [cs:OldIdle + 2], ax
        mov ax, [es:10h * 4]
        mov [cs:OldVideo], ax
        mov ax, [es:10h * 4 + 2]
        mov [cs:OldVideo + 2], ax
        mov word [es:28h * 4], IdleCall
        mov [es:28h * 4 + 2], cs
        mov word [es:10h * 4], VideoCall
        mov [es:10h * 4 + 2], cs
        sti
        pop es
.out:   pop ds
        pop bx
        pop ax
        retf

; VideoCall (INT 10h): notes the call, then the BIOS's own.
VideoCall:
        mov byte [cs:Busy], 1
        jmp far [cs:OldVideo]

; IdleCall (INT 28h): In/Out: none; every register kept.
IdleCall:
        pushf
        call far [cs:OldIdle]
        push bp
        mov bp, sp
        push ax
        push ds
        xor al, al
        xchg al, [cs:Busy]
        test al, al
        jnz .done                       ; the screen is being written
        test byte [bp + 7], 2           ; the caller's IF (flags at BP+6)
        jz .done
        push word 40h
        pop ds
        mov ax, [1Ah]
        cmp ax, [1Ch]
        jne .done                       ; a key waits
        mov al, 0Bh                     ; OCW3: read the in-service register
        out 20h, al
        in al, 20h
        mov ah, al
        mov al, 0Ah                     ; and back to the request register
        out 20h, al
        test ah, ah
        jnz .done
        sti
        hlt
.done:  pop ds
        pop ax
        pop bp
        iret

OldIdle  dd 0
OldVideo dd 0
Busy     db 0
ResidentEnd:
