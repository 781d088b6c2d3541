; BUSY flag ticks [idle]
; Makes DOS or the BIOS look busy for a while, the way a program inside a
; DOS call or a print-screen would: sets one flag, keeps it for ticks timer
; ticks (decimal), then clears it and runs on until Q is pressed.
;   flag: D  the InDOS flag (at the address INT 21h AH=34h gives)
;         C  the critical-error flag (the byte before InDOS)
;         P  the print-screen status byte (0050h:0000h)
;   idle: I  calls the DOS idle interrupt (INT 28h) all the while, as a
;            program waiting for a key inside DOS does
; Row 1 shows "BUSY nnnnn" while the flag is set and "FREE nnnnn" after,
; nnnnn counting timer ticks.
%include "probe.inc"
        call ParseArguments
        cmp byte [ArgumentCount], 2
        jb ExitProbe
        mov ah, 34h
        int 21h
        mov [FlagSegment], es
        mov [FlagOffset], bx
        push cs
        pop es
        mov si, [ArgumentTable]
        mov al, [si]
        or al, 20h
        cmp al, 'c'
        jne .not_critical
        dec word [FlagOffset]
        jmp .flag_known
.not_critical:
        cmp al, 'p'
        jne .flag_known
        mov word [FlagSegment], 50h
        mov word [FlagOffset], 0
.flag_known:
        mov si, [ArgumentTable + 2]
        call ParseDecimal
        mov bx, ax
        mov [BusyTicks], bx
        cmp byte [ArgumentCount], 3
        jb .set
        mov byte [CallIdle], 1
.set:   push ds
        lds si, [FlagOffset]
        mov byte [si], 1
        pop ds
        call ShowStatus
.loop:  cmp byte [Busy], 0
        je .no_idle
        cmp byte [CallIdle], 0
        je .no_idle
        int 28h
.no_idle:
        push ds
        mov ax, 40h
        mov ds, ax
        mov ax, [6Ch]
        pop ds
        cmp ax, [LastTick]
        je .keys
        mov [LastTick], ax
        inc word [Count]
        cmp byte [Busy], 0
        je .shown
        mov ax, [Count]
        cmp ax, [BusyTicks]
        jb .shown
        ; Time is up: clear the flag.
        mov byte [Busy], 0
        push ds
        lds si, [FlagOffset]
        mov byte [si], 0
        pop ds
        mov dword [Status], 'FREE'
.shown: call ShowStatus
.keys:  call ReadQuitKey
        jne .loop
        cmp byte [Busy], 0
        je ExitProbe
        push ds
        lds si, [FlagOffset]
        mov byte [si], 0
        pop ds
        jmp ExitProbe

; ShowStatus: row 1 of the screen in attribute 1Fh.
; Modf: AX, BX, CX, DX, SI, DI
ShowStatus:
        mov si, Status
        mov di, Status + 5
        mov ax, [Count]
        jmp ShowStatusLine

FlagOffset  dw 0
FlagSegment dw 0
BusyTicks   dw 0
CallIdle    db 0
Busy        db 1
LastTick    dw 0
Count       dw 0
Status      db "BUSY 00000"
            times 80 - ($ - Status) db ' '
