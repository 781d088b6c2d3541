; PEEK outfile vector offset length
; Writes length bytes (hex, at most 1024) of memory from offset (hex) in the
; segment that interrupt vector (hex) points into, as they are: with the
; vector of a handler of a resident program, its data can be read.
%include "probe.inc"
        call ParseArguments
        cmp byte [ArgumentCount], 4
        jb ExitProbe
        mov si, [ArgumentTable + 2]
        call ParseHex
        shl ax, 2
        mov bx, ax
        push 0
        pop fs
        mov ax, [fs:bx + 2]
        mov [PeekSegment], ax
        mov si, [ArgumentTable + 4]
        call ParseHex
        mov [PeekOffset], ax
        mov si, [ArgumentTable + 6]
        call ParseHex
        cmp ax, 1024
        jbe .length
        mov ax, 1024
.length:
        mov cx, ax
        push cx
        push ds
        mov ds, [PeekSegment]
        mov si, [cs:PeekOffset]
        mov di, Report
        rep movsb
        pop ds
        pop cx
        mov si, Report
        mov dx, [ArgumentTable]
        call WriteReport
        jmp ExitProbe

PeekSegment dw 0
PeekOffset dw 0
Report  times 1024 db 0
