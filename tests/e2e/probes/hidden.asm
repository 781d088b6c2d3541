; HIDDEN path
; Creates path as a hidden file (INT 21h AH=3Ch, CX=02h) holding "x\r\n", the
; way a program creates a hidden swap file.
%include "probe.inc"
        call ParseArguments
        cmp byte [ArgumentCount], 1
        jb ExitProbe
        mov ah, 3Ch
        mov cx, 02h
        mov dx, [ArgumentTable]
        int 21h
        jc ExitProbe
        mov bx, ax
        mov ah, 40h
        mov cx, 3
        mov dx, Content
        int 21h
        mov ah, 3Eh
        int 21h
        jmp ExitProbe
Content db "x", 0Dh, 0Ah
