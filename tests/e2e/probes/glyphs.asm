; GLYPHS outfile [lines]
; Writes the 256 glyphs of character map 0 as the adapter holds them right now
; (16 scan lines each, 4096 bytes), read straight from VGA plane 2, so a test
; sees what a font load really left in the character generator. With lines
; (decimal, 1-16) it writes instead the text SUM=xxxxxxxx: a checksum of the
; first lines lines of glyphs 0 to 254 (h = h x 31 + byte, 32 bits, glyph
; by glyph and line by line), for a machine whose files a test can only
; read as text while it runs.
%include "probe.inc"
        call ParseArguments
        cmp byte [ArgumentCount], 1
        jb ExitProbe
        cli
        ; Sequencer: map mask plane 2, sequential (not odd/even) addressing.
        mov dx, 3C4h
        mov ax, 0402h
        out dx, ax
        mov ax, 0704h
        out dx, ax
        ; Graphics controller: read plane 2, no odd/even, map at A000h.
        mov dx, 3CEh
        mov ax, 0204h
        out dx, ax
        mov ax, 0005h
        out dx, ax
        mov ax, 0406h
        out dx, ax
        push ds
        mov ax, 0A000h
        mov ds, ax
        xor si, si
        mov di, GlyphBuffer
        mov bx, 256
.glyph: mov cx, 16
        rep movsb
        add si, 16
        dec bx
        jnz .glyph
        pop ds
        ; Back to the text-mode settings: planes 0 and 1, odd/even, B800h.
        mov dx, 3C4h
        mov ax, 0302h
        out dx, ax
        mov ax, 0304h
        out dx, ax
        mov dx, 3CEh
        mov ax, 0004h
        out dx, ax
        mov ax, 1005h
        out dx, ax
        mov ax, 0E06h
        out dx, ax
        sti
        cmp byte [ArgumentCount], 2
        jae .sum
        mov dx, [ArgumentTable]
        mov si, GlyphBuffer
        mov cx, 4096
        call WriteReport
        jmp ExitProbe
.sum:   mov si, [ArgumentTable + 2]
        call ParseDecimal
        mov [SumLines], ax
        xor eax, eax
        mov si, GlyphBuffer
        mov dx, 255
.sum_glyph:
        xor bx, bx
.sum_line:
        imul eax, eax, 31
        movzx ecx, byte [si + bx]
        add eax, ecx
        inc bx
        cmp bx, [SumLines]
        jb .sum_line
        add si, 16
        dec dx
        jnz .sum_glyph
        mov di, SumText + 4
        push eax
        shr eax, 16
        call PutHex4
        pop eax
        call PutHex4
        mov dx, [ArgumentTable]
        mov si, SumText
        mov cx, SumTextEnd - SumText
        call WriteReport
        jmp ExitProbe
SumLines:
        dw 0
SumText:
        db "SUM=00000000", 13, 10
SumTextEnd:
GlyphBuffer:
