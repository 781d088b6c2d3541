; CLS: clears the 80 x 25 screen in attribute 07h and homes the cursor,
; without a mode set (which would also bring back the built-in font).
%include "probe.inc"
        mov ax, 0600h
        mov bh, 07h
        xor cx, cx
        mov dx, 184Fh
        int 10h
        mov ah, 02h
        xor bh, bh
        xor dx, dx
        int 10h
        jmp ExitProbe
