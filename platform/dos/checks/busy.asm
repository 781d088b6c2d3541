; BUSY mode ticks: pretends DOS is busy, to try the pop-up's safety rules
; (DOSBox's own DOS never sets InDOS and never calls the idle interrupt).
;   BUSY D 36   InDOS set for 36 ticks, then clear for another 54 ticks.
;   BUSY I 36   InDOS set for 36 ticks, calling INT 28h all the while, as DOS
;               does while it waits for a key.
;   BUSY P 36   the print-screen status (0050:0000) at 1 for 36 ticks.
; Build: nasm -f bin -o BUSY.COM busy.asm
        org     100h
        cpu     386
        mov     si, 81h
.skip:  lodsb
        cmp     al, ' '
        je      .skip
        and     al, 0DFh
        mov     [busy_mode], al
        xor     cx, cx                  ; decimal tick count
.blank: lodsb
        cmp     al, ' '
        je      .blank
        dec     si
.digit: lodsb
        sub     al, '0'
        jb      .parsed
        cmp     al, 9
        ja      .parsed
        imul    cx, cx, 10
        movzx   ax, al
        add     cx, ax
        jmp     .digit
.parsed:
        mov     [tick_count], cx
        mov     ah, 34h
        int     21h                     ; ES:BX = InDOS
        cmp     byte [busy_mode], 'P'
        jne     .indos
        push    50h
        pop     es
        xor     bx, bx
.indos: inc     byte [es:bx]
        mov     cx, [tick_count]
        call    WaitTicks
        dec     byte [es:bx]
        cmp     byte [busy_mode], 'D'
        jne     .done
        mov     cx, 54
        mov     byte [busy_mode], 0
        call    WaitTicks
.done:  mov     ax, 4C00h
        int     21h

; WaitTicks: CX ticks of the BIOS clock; in mode I with INT 28h calls.
WaitTicks:   push    es
        push    40h
        pop     es
.tick:  mov     dx, [es:6Ch]
.same:  cmp     byte [busy_mode], 'I'
        jne     .look
        int     28h
.look:  cmp     dx, [es:6Ch]
        je      .same
        loop    .tick
        pop     es
        ret

busy_mode db      0
tick_count dw      0
