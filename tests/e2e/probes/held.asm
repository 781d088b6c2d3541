; HELD ticks
; Plays a driver whose keyboard interrupt handler turns interrupts back on
; before its end-of-interrupt, the way some serial, network and mouse
; drivers do: sets InDOS (so that a hot key pressed now is held back) and
; hooks INT 09h. At the release of F (break code A1h) the handler clears
; InDOS and, with interrupts on but the keyboard's line still in service
; at the interrupt controller, waits ticks timer ticks (decimal) before it
; passes the release on. The timer keeps ticking meanwhile (its line has
; the higher priority), so a held-back hot key meets a timer tick inside a
; handler that has not acknowledged its interrupt.
; Row 1 shows "BUSY nnnnn" while InDOS is set, "HELD nnnnn" while the
; keyboard interrupt is held, "FREE nnnnn" after; nnnnn counts timer ticks.
; Q ends the probe and puts INT 09h back.
%include "probe.inc"
        call ParseArguments
        cmp byte [ArgumentCount], 1
        jb ExitProbe
        mov si, [ArgumentTable]
        call ParseDecimal
        mov bx, ax
        mov [HoldTicks], bx
        mov ah, 34h
        int 21h
        mov [InDosOffset], bx
        mov [InDosSegment], es
        mov byte [es:bx], 1
        push cs
        pop es
        mov ax, 3509h
        int 21h
        mov [OldKeyboard], bx
        mov [OldKeyboard + 2], es
        push cs
        pop es
        mov ax, 2509h
        mov dx, Keyboard
        int 21h
.loop:  call CountTick
        call ReadQuitKey
        jne .loop
        push ds
        lds dx, [OldKeyboard]
        mov ax, 2509h
        int 21h
        pop ds
        les bx, [InDosOffset]
        mov byte [es:bx], 0
        jmp ExitProbe

; CountTick: counts a timer tick when the BIOS count has moved, and shows
; row 1. Modf: AX, BX, CX, DX, SI, DI
CountTick:
        push ds
        push word 40h
        pop ds
        mov ax, [6Ch]
        pop ds
        cmp ax, [LastTick]
        je .done
        mov [LastTick], ax
        inc word [Count]
        call ShowStatus
.done:  ret

; Keyboard (INT 09h): In: -. Out: -. Chains to the previous handler.
Keyboard:
        push ax
        in al, 60h
        cmp al, 0A1h
        jne .chain
        cmp dword [cs:Status], 'BUSY'
        jne .chain
        pusha
        push ds
        push es
        push cs
        pop ds
        push cs
        pop es
        mov dword [Status], 'HELD'
        les bx, [InDosOffset]
        mov byte [es:bx], 0
        push cs
        pop es
        mov cx, [HoldTicks]
        sti
.hold:  mov dx, [Count]
.wait:  call CountTick
        cmp dx, [Count]
        je .wait
        loop .hold
        cli
        mov dword [Status], 'FREE'
        call ShowStatus
        pop es
        pop ds
        popa
.chain: pop ax
        jmp far [cs:OldKeyboard]

; ShowStatus: row 1 of the screen in attribute 1Fh.
; Modf: AX, BX, SI, DI
ShowStatus:
        push cx
        push dx
        mov si, Status
        mov di, Status + 5
        mov ax, [Count]
        call ShowStatusLine
        pop dx
        pop cx
        ret

InDosOffset  dw 0
InDosSegment dw 0
OldKeyboard  dd 0
HoldTicks    dw 0
LastTick     dw 0
Count        dw 0
Status       db "BUSY 00000"
             times 80 - ($ - Status) db ' '
