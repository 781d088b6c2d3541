; GLYPHS outfile
; Writes the 256 glyphs of character map 0 as the adapter holds them right now
; (16 scan lines each, 4096 bytes), read straight from VGA plane 2, so a test
; sees what a font load really left in the character generator.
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
        mov dx, [ArgumentTable]
        mov si, GlyphBuffer
        mov cx, 4096
        call WriteReport
        jmp ExitProbe
GlyphBuffer:
