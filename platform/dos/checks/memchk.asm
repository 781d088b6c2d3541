; MEMCHK outfile: a foreground program whose memory must survive a pop-up.
; Fills 56 KB of its own segment between its code and its stack with a pattern, waits for a
; key (pop the resident program up over it, close it, then press a key), checks
; the pattern and writes "MEMORY INTACT" or "MEMORY CHANGED AT hhhh" to outfile.
; Build: nasm -f bin -o MEMCHK.COM memchk.asm
        org     100h
        cpu     386
FIRST   equ     1000h
LAST    equ     0F000h                  ; the stack lives above
        mov     si, 81h                 ; the output file's name, ended by CR
.skip:  lodsb
        cmp     al, ' '
        je      .skip
        lea     dx, [si-1]
.name:  lodsb
        cmp     al, 0Dh
        jne     .name
        mov     byte [si-1], 0
        mov     [name_at], dx
        mov     di, FIRST
        mov     cx, LAST - FIRST
        xor     ax, ax
.fill:  mov     al, ah
        xor     al, 5Ah
        stosb
        add     ah, 7
        loop    .fill
        xor     ax, ax                  ; wait for a key
        int     16h
        mov     si, FIRST
        mov     cx, LAST - FIRST
        xor     ax, ax
.check: mov     al, ah
        xor     al, 5Ah
        cmp     al, [si]
        jne     .changed
        inc     si
        add     ah, 7
        loop    .check
        mov     dx, intact
        mov     cx, INTACT_BYTES
        jmp     .write
.changed:
        mov     ax, si
        mov     di, where
        mov     cx, 4
.hex:   rol     ax, 4
        mov     bl, al
        and     bl, 15
        add     bl, '0'
        cmp     bl, '9'
        jbe     .digit
        add     bl, 7
.digit: mov     [di], bl
        inc     di
        loop    .hex
        mov     dx, changed
        mov     cx, CHANGED_BYTES
.write: push    cx
        push    dx
        mov     ah, 3Ch
        xor     cx, cx
        mov     dx, [name_at]
        int     21h
        mov     bx, ax
        pop     dx
        pop     cx
        mov     ah, 40h
        int     21h
        mov     ah, 3Eh
        int     21h
        mov     ax, 4C00h
        int     21h
name_at dw      0
intact  db      'MEMORY INTACT', 13, 10
INTACT_BYTES equ $ - intact
changed db      'MEMORY CHANGED AT '
where   db      '0000', 13, 10
CHANGED_BYTES equ $ - changed
