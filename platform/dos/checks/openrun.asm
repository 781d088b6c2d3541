; OPENRUN program: opens OPENRUN.COM itself (the handle is inherited) and then
; starts program, so that the program begins with a file open beyond handles
; 0-4. Mirelap must refuse to stay resident that way ("Cannot stay resident
; with a file open: ...", exit code 4).
; Build: nasm -f bin -o OPENRUN.COM openrun.asm
        org     100h
        cpu     386
        mov     sp, stack_top
        mov     ah, 4Ah                 ; keep only what this needs
        mov     bx, (stack_top - $$ + 100h + 15) / 16
        int     21h
        mov     ax, 3D00h
        mov     dx, self
        int     21h
        mov     si, 81h                 ; the program's name, ended by CR
.skip:  lodsb
        cmp     al, ' '
        je      .skip
        lea     dx, [si-1]
.name:  lodsb
        cmp     al, 0Dh
        jne     .name
        mov     byte [si-1], 0
        mov     [block+4], cs           ; an empty command tail
        mov     ax, 4B00h
        mov     bx, block
        int     21h
        mov     ax, 4C00h
        int     21h
self    db      'OPENRUN.COM', 0
tail    db      0, 0Dh
block   dw      0, tail, 0, 0, 0, 0, 0
        align   16
        times   256 db 0
stack_top:
