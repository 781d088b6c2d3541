; LINES rows outfile
; Leaves the DOS prompt on an 80-column text screen of rows rows, as a user's
; MODE command would: 25 (400 scan lines, mode 03h, the 8 x 16 ROM font),
; 28 (400 lines, the 8 x 14 font with INT 10h AX=1111h), 43 (350 lines, the
; 8 x 8 font, AX=1112h) or 50 (400 lines, 8 x 8); rows 0 changes nothing.
; Then writes outfile:
;   ROWS=rr HEIGHT=hh
; the rows (0040:0084 + 1) and the character height (0040:0085) the BIOS
; holds, in decimal, so a test sees what a font load left of the screen.
%include "probe.inc"
        call ParseArguments
        cmp byte [ArgumentCount], 2
        jb ExitProbe
        mov si, [ArgumentTable]
        call ParseDecimal
        test ax, ax
        jz .report
        mov bx, 1202h           ; AX for the scan lines: 400
        mov cx, 1114h           ; AX for the ROM font: 8 x 16
        cmp ax, 28
        jne .not_28
        mov cx, 1111h
.not_28:
        cmp ax, 43
        jne .not_43
        mov bx, 1201h           ; 350 lines
        mov cx, 1112h
.not_43:
        cmp ax, 50
        jne .not_50
        mov cx, 1112h
.not_50:
        push cx
        mov ax, bx
        mov bl, 30h
        int 10h
        mov ax, 0003h
        int 10h
        pop ax
        xor bl, bl
        int 10h
.report:
        push es
        push word 40h
        pop es
        movzx ax, byte [es:84h]
        movzx cx, byte [es:85h]
        pop es
        inc ax
        mov [Rows], ax
        mov [Height], cx
        mov di, Report
        mov si, RowsLabel
        call PutString
        mov ax, [Rows]
        call PutDecimal
        mov si, HeightLabel
        call PutString
        mov ax, [Height]
        call PutDecimal
        mov ax, 0A0Dh
        stosw
        mov cx, di
        sub cx, Report
        mov si, Report
        mov dx, [ArgumentTable + 2]
        call WriteReport
        jmp ExitProbe

RowsLabel       db "ROWS=", 0
HeightLabel     db " HEIGHT=", 0
Rows            dw 0
Height          dw 0
Report          times 32 db 0
