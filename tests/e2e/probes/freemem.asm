; FREEMEM outfile
; Shrinks itself to 4 KB and asks DOS for the largest free block (AH=48h with
; BX=FFFFh): "LARGEST=hhhh SEGMENT=hhhh" in paragraphs. Run before and after
; an installation, the difference is the memory the resident copy keeps.
%include "probe.inc"
        mov sp, 1000h
        mov ah, 4Ah
        mov bx, 100h
        int 21h
        call ParseArguments
        cmp byte [ArgumentCount], 1
        jb ExitProbe
        mov ah, 48h
        mov bx, 0FFFFh
        int 21h
        mov di, Report
        mov si, TextLargest
        call PutString
        mov ax, bx
        call PutHex4
        mov si, TextSegment
        call PutString
        mov ax, cs
        call PutHex4
        FINISH_REPORT [ArgumentTable]
TextLargest db "LARGEST=", 0
TextSegment db " SEGMENT=", 0
Report:
