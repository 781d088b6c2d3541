; RTCLOG           stays resident: a clock and a log of an activation's moments
; RTCLOG outfile   writes the log to outfile and empties it
; A stopwatch inside the machine, loaded before Mirelap. The real-time
; clock's periodic interrupt (CMOS register A rate 6: 1,024 a second,
; register B bit 6, IRQ 8, INT 70h) counts; the BIOS's handler runs first
; (it acknowledges the clock and times the BIOS's own waits, which may turn
; the periodic interrupt off when they end: it is turned back on), so
; every IRQ 8 counts, the alarm's and the update's too when someone has
; them on. Vector F2h points at the count, so that a later start finds it.
; Each moment goes into the log with the count at that moment:
;   H  the hot key's keyboard interrupt: the first one with Ctrl and Alt
;      held at its start that leaves no key in the BIOS's buffer (the
;      resident copy took it). Mirelap calls this handler first from its
;      own INT 09h handler; the port is never read here (QEMU's keyboard
;      controller gives each byte to its first reader).
;   K  after H, the first INT 16h AH=01h or 11h from Mirelap's segment (the
;      segment of the INT 09h vector): the menu's first look for a key.
;      Mirelap reads keys through the vectors as they were at its
;      installation, this handler among them.
;   E  after K, the keyboard interrupt that put Escape (011Bh) or Enter
;      (1C0Dh) into the buffer; the key is the entry's value.
;   D  after E, each INT 21h AX=5D0Ah (the sleep's last DOS call).
;   B  after E, the first INT 16h AH=01h or 11h from another segment: the
;      interrupted program polling the keyboard again (COUNTER's loop).
; The report (binary): "RTCL", the count (dword), the BIOS tick count at
; installation and now (dwords), the number of entries (word), CMOS
; registers A and B now (bytes), then 8 bytes an entry: the letter, 0, the
; count (dword), the value (word).
%include "probe.inc"
LOG_ENTRIES equ 480

        call ParseArguments
        cmp byte [ArgumentCount], 1
        jae ReportLog
        mov al, 09h
        mov dx, Keyboard
        mov di, OldKeyboard
        call TakeVector
        mov al, 16h
        mov dx, Keys
        mov di, OldKeys
        call TakeVector
        mov al, 21h
        mov dx, Dos
        mov di, OldDos
        call TakeVector
        mov al, 70h
        mov dx, Clock
        mov di, OldClock
        call TakeVector
        push cs
        pop es
        mov ax, 25F2h
        mov dx, Count
        int 21h
        cli
        mov al, 0Ah                     ; rate 6: 1,024 a second
        out 70h, al
        in al, 71h
        and al, 0F0h
        or al, 06h
        mov ah, al
        mov al, 0Ah
        out 70h, al
        mov al, ah
        out 71h, al
        mov al, 0Bh                     ; the periodic interrupt on
        out 70h, al
        in al, 71h
        or al, 40h
        mov ah, al
        mov al, 0Bh
        out 70h, al
        mov al, ah
        out 71h, al
        mov al, 0Ch                     ; anything pending acknowledged
        out 70h, al
        in al, 71h
        in al, 0A1h                     ; IRQ 8 and the cascade unmasked
        and al, 0FEh
        out 0A1h, al
        in al, 21h
        and al, 0FBh
        out 21h, al
        push ds
        push word 40h
        pop ds
        mov eax, [6Ch]
        pop ds
        mov [StartTicks], eax
        sti
        mov ax, 3100h
        mov dx, (LogBuffer + LOG_ENTRIES * 8 - $$ + 100h + 15) / 16
        int 21h

; ReportLog: copies the resident copy's count and log here, with
; interrupts off, and writes them.
ReportLog:
        push 0
        pop fs
        les bx, [fs:0F2h * 4]           ; ES = the resident copy, BX = Count
        cli
        mov eax, [es:Count]
        mov [Header + 4], eax
        mov eax, [es:StartTicks]
        mov [Header + 8], eax
        push ds
        push word 40h
        pop ds
        mov eax, [6Ch]
        pop ds
        mov [Header + 12], eax
        mov cx, [es:LogCount]
        mov [Header + 16], cx
        mov word [es:LogCount], 0       ; the next report starts afresh
        mov al, 0Ah
        out 70h, al
        in al, 71h
        mov [Header + 18], al
        mov al, 0Bh
        out 70h, al
        in al, 71h
        mov [Header + 19], al
        push ds
        push es
        pop ds
        pop es
        mov si, LogBuffer
        mov di, si
        shl cx, 2                       ; 8 bytes an entry, 2 bytes a word
        rep movsw
        push es
        pop ds
        sti
        ; The header right before the log: one write.
        mov si, Header
        mov di, LogBuffer - 20
        mov cx, 20
        rep movsb
        mov cx, [Header + 16]
        shl cx, 3
        add cx, 20
        mov si, LogBuffer - 20
        mov dx, [ArgumentTable]
        call WriteReport
        jmp ExitProbe

Header  db "RTCL"
        times 16 db 0

; The resident part, from here to the end of the log. (The reader puts the
; report's header over the 20 bytes before its own LogBuffer.)

; Note: one entry. In: AL the letter, EBP the count, DX the value.
; Interrupts off. Modf: BX.
Note:
        mov bx, [cs:LogCount]
        cmp bx, LOG_ENTRIES
        jae .full
        inc word [cs:LogCount]
        shl bx, 3
        mov [cs:LogBuffer + bx], al
        mov byte [cs:LogBuffer + bx + 1], 0
        mov [cs:LogBuffer + bx + 2], ebp
        mov [cs:LogBuffer + bx + 6], dx
.full:  ret

; Clock (INT 70h): the BIOS's handler first, then one count.
Clock:
        pushf
        call far [cs:OldClock]
        inc dword [cs:Count]
        push ax
        mov al, 0Bh
        out 70h, al
        in al, 71h
        test al, 40h
        jnz .on
        or al, 40h
        mov ah, al
        mov al, 0Bh
        out 70h, al
        mov al, ah
        out 71h, al
.on:    pop ax
        iret

; Keyboard (INT 09h): the count, the shift flags and the buffer's tail at
; the start, the BIOS's handler, then H or E (see above).
Keyboard:
        push ds
        push ebp
        push si
        push dx
        push cx
        push bx
        push ax
        push word 40h
        pop ds
        mov ebp, [cs:Count]
        mov cl, [17h]
        mov si, [1Ch]
        pushf
        call far [cs:OldKeyboard]
        cli
        xor dx, dx
        cmp si, [1Ch]
        jne .stored
        and cl, 0Ch                     ; Ctrl and Alt
        cmp cl, 0Ch
        jne .released
        cmp byte [cs:HotHeld], 0
        jne .done
        mov byte [cs:HotHeld], 1
        mov al, 'H'
        call Note
        mov byte [cs:State], 1
        jmp .done
.stored:
        mov dx, [si]                    ; the key the BIOS put there
        cmp byte [cs:State], 2
        jne .released
        cmp dx, 011Bh
        je .closing
        cmp dx, 1C0Dh
        jne .released
.closing:
        mov al, 'E'
        call Note
        mov byte [cs:State], 3
.released:
        mov byte [cs:HotHeld], 0
.done:  pop ax
        pop bx
        pop cx
        pop dx
        pop si
        pop ebp
        pop ds
        iret

; Keys (INT 16h): K or B (see above), then the BIOS.
Keys:
        cmp byte [cs:State], 1
        je .watch
        cmp byte [cs:State], 3
        je .watch
.chain: jmp far [cs:OldKeys]
.watch: push ax
        and ah, 0EFh
        cmp ah, 01h
        pop ax
        jne .chain
        push ds
        push ebp
        push ax
        push bx
        push dx
        mov bp, sp
        xor ax, ax
        mov ds, ax
        mov dx, [bp + 12 + 2]           ; the caller's CS (past our 12 bytes and IP)
        cmp dx, [9 * 4 + 2]             ; Mirelap's segment
        mov ebp, [cs:Count]
        cli
        je .ours
        cmp byte [cs:State], 3
        jne .back
        mov al, 'B'
        call Note
        mov byte [cs:State], 0
        jmp .back
.ours:  cmp byte [cs:State], 1
        jne .back
        mov al, 'K'
        call Note
        mov byte [cs:State], 2
.back:  pop dx
        pop bx
        pop ax
        pop ebp
        pop ds
        jmp .chain

; Dos (INT 21h): D (see above), then DOS.
Dos:
        cmp ax, 5D0Ah
        jne .chain
        cmp byte [cs:State], 3
        jne .chain
        pushf
        push ebp
        push bx
        push dx
        cli
        mov ebp, [cs:Count]
        xor dx, dx
        mov al, 'D'
        call Note
        mov ax, 5D0Ah
        pop dx
        pop bx
        pop ebp
        popf
.chain: jmp far [cs:OldDos]

OldKeyboard dd 0
OldKeys     dd 0
OldDos      dd 0
OldClock    dd 0
Count       dd 0
StartTicks  dd 0
LogCount    dw 0
State       db 0
HotHeld     db 0
LogBuffer:
