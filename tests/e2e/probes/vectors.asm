; VECTORS outfile
; Writes the whole interrupt vector table (1024 bytes) as it is right now.
%include "probe.inc"
        call ParseArguments
        cmp byte [ArgumentCount], 1
        jb ExitProbe
        push ds
        xor si, si
        mov ds, si
        mov di, Table
        mov cx, 512
        cli
        rep movsw
        sti
        pop ds
        mov dx, [ArgumentTable]
        mov si, Table
        mov cx, 1024
        call WriteReport
        jmp ExitProbe
Table:
