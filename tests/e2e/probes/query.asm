; QUERY outfile
; Asks the multiplex interrupt whether a resident copy is there (AX = C000h,
; DX = 00FDh) and writes what comes back: "AX=hhhh DX=hhhh".
%include "probe.inc"
        call ParseArguments
        cmp byte [ArgumentCount], 1
        jb ExitProbe
        xor bx, bx
        xor cx, cx
        xor si, si
        xor di, di
        mov ax, 0C000h
        mov dx, 00FDh
        push bp
        xor bp, bp
        int 2Fh
        pop bp
        push dx
        mov di, Report
        mov word [di], 'AX'
        mov byte [di+2], '='
        add di, 3
        call PutHex4
        mov si, TextDx
        call PutString
        pop ax
        call PutHex4
        FINISH_REPORT [ArgumentTable]
TextDx  db " DX=", 0
Report:
