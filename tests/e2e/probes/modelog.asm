; MODELOG [outfile]
; A small resident program that notes every video mode set (INT 10h AH=00h,
; the AL values, up to 32). Loaded before Mirelap, it sits below it on the
; vectors that stay while the pop-up is open, so it sees the pop-up's own
; mode sets. The first start stays resident; a later start with outfile
; writes "SETS=mm,mm,..." (in order, hex) and empties the log.
%include "probe.inc"
        mov ax, 0C0DEh
        int 2Fh
        cmp ax, 0DEC0h
        je Report
        mov al, 10h
        mov dx, Video
        mov di, OldVideo
        call TakeVector
        mov al, 2Fh
        mov dx, Multiplex
        mov di, OldMultiplex
        call TakeVector
        mov ax, 3100h
        mov dx, (ProgramEnd - $$ + 100h + 15) / 16
        int 21h

; Report: asks the resident copy for its log (ES:BX) and writes it.
Report:
        push es                 ; the resident copy, reached through FS
        pop fs
        push cs
        pop es
        call ParseArguments
        cmp byte [ArgumentCount], 1
        jb ExitProbe
        mov di, Text
        mov si, TextSets
        call PutString
        mov cx, [fs:bx]
        xor si, si
.next:  cmp si, cx
        jae .done
        test si, si
        jz .first
        mov al, ','
        stosb
.first: mov al, [fs:bx + 2 + si]
        call PutHex2
        inc si
        jmp .next
.done:  mov word [fs:bx], 0
        mov ax, 0A0Dh
        stosw
        mov cx, di
        mov si, Text
        sub cx, si
        mov dx, [ArgumentTable]
        call WriteReport
        jmp ExitProbe

; Video (INT 10h): notes AL of a mode set, then the BIOS does it.
Video:
        test ah, ah
        jnz .chain
        push bx
        mov bx, [cs:Log]
        cmp bx, 32
        jae .full
        mov [cs:Log + 2 + bx], al
        inc word [cs:Log]
.full:  pop bx
.chain: jmp far [cs:OldVideo]

; Multiplex (INT 2Fh): AX=C0DEh gives AX=DEC0h and ES:BX the log.
Multiplex:
        cmp ax, 0C0DEh
        jne .chain
        mov ax, 0DEC0h
        push cs
        pop es
        mov bx, Log
        iret
.chain: jmp far [cs:OldMultiplex]

OldVideo     dd 0
OldMultiplex dd 0
Log          dw 0
             times 32 db 0
TextSets     db "SETS=", 0
Text         times 120 db 0
ProgramEnd:
