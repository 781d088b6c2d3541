; IOCOUNT [outfile]
; Without an argument: stays resident on INT 21h, counts every call, and
; adds up the bytes that every successful read and write (AH=3Fh, 40h)
; moved, as DOS returned them in AX. Vector F1h points at the 32-bit sum,
; the 32-bit count of calls right after it, so that a later run finds them.
; With outfile: writes "BYTES=hhhhhhhh CALLS=hhhhhhhh", the sum and the
; count so far, read before the report itself is written.
%include "probe.inc"
        call ParseArguments
        cmp byte [ArgumentCount], 1
        jae Report_
        mov ax, 3521h
        int 21h
        mov [Previous], bx
        mov [Previous + 2], es
        mov ax, 2521h
        mov dx, Handler
        int 21h
        mov ax, 25F1h
        mov dx, Sum
        int 21h
        mov ax, 3100h
        mov dx, (Resident - $$ + 100h + 15) / 16
        int 21h
Report_:
        push 0
        pop fs
        les bx, [fs:0F1h * 4]
        cli
        mov eax, [es:bx]
        mov edx, [es:bx + 4]
        sti
        push cs
        pop es
        mov di, Text
        mov si, TextBytes
        call PutString
        call PutHex8
        mov si, TextCalls
        call PutString
        mov eax, edx
        call PutHex8
        mov ax, 0A0Dh
        stosw
        mov cx, di
        sub cx, Text
        mov si, Text
        mov dx, [ArgumentTable]
        call WriteReport
        jmp ExitProbe
; PutHex8: EAX as 8 hex digits at DI. Modf: AX, CX, DI.
PutHex8:
        push eax
        shr eax, 16
        call PutHex4
        pop eax
        jmp PutHex4

TextBytes db "BYTES=", 0
TextCalls db " CALLS=", 0
Text    times 40 db 0

; The resident part, kept below Resident.
Handler:
        inc dword [cs:Calls]
        cmp ah, 3Fh
        je .count
        cmp ah, 40h
        je .count
        jmp far [cs:Previous]
.count: pushf
        call far [cs:Previous]
        jc .done
        add [cs:Sum], ax
        adc word [cs:Sum + 2], 0
.done:  retf 2
Previous dd 0
Sum      dd 0
Calls    dd 0
Resident:
