; FATTR path outfile
; Reports a file's DOS attributes and size as two different DOS calls see
; them: "ATTR=hh FOUND=1 FATTR=hh SIZE=hhhhhhhh" (AH=43h get attributes, then
; AH=4Eh find first with hidden, system and read-only files included), or
; ATTR=-- / FOUND=0 when DOS does not find it.
%include "probe.inc"
        call ParseArguments
        cmp byte [ArgumentCount], 2
        jb ExitProbe
        mov ah, 1Ah
        mov dx, FindData
        int 21h
        mov di, Report
        mov si, TextAttr
        call PutString
        mov ax, 4300h
        mov dx, [ArgumentTable]
        int 21h
        jc .no_attr
        mov al, cl
        call PutHex2
        jmp .find
.no_attr:
        mov ax, '--'
        stosw
.find:  mov ah, 4Eh
        mov cx, 27h
        mov dx, [ArgumentTable]
        int 21h
        jc .not_found
        mov si, TextFound
        call PutString
        mov al, [FindData + 15h]
        call PutHex2
        mov si, TextSize
        call PutString
        mov ax, [FindData + 1Ch]
        call PutHex4
        mov ax, [FindData + 1Ah]
        call PutHex4
        jmp .write
.not_found:
        mov si, TextMissing
        call PutString
.write: FINISH_REPORT [ArgumentTable + 2]

TextAttr    db "ATTR=", 0
TextFound   db " FOUND=1 FATTR=", 0
TextSize    db " SIZE=", 0
TextMissing db " FOUND=0", 0
FindData    times 43 db 0
Report:
