; CRIT offset report
; Calls the resident copy's critical-error stub the way DOS calls INT 24h,
; once with Fail allowed (AH = 38h: Fail, Retry and Ignore allowed, a
; write error) and once without (AH = 30h), and writes what it answered in
; AL, and DOS's BREAK state (INT 21h AX=3300h): "FAIL=03 NOFAIL=00 BREAK=1".
; The stub lies at offset (hexadecimal, from the build's symbol table) in
; the segment the INT 2Fh vector points at (the resident copy, loaded last).
%include "probe.inc"
        call ParseArguments
        cmp byte [ArgumentCount], 2
        jb ExitProbe
        mov si, [ArgumentTable]
        call ParseHex
        mov [Stub], ax
        xor ax, ax
        mov es, ax
        mov ax, [es:2Fh*4+2]
        mov [Stub + 2], ax
        push cs
        pop es
        mov di, Report
        mov ah, 38h
        mov al, 0
        call Answer
        mov ah, 30h
        mov al, 0
        call Answer
        mov ax, 3300h
        int 21h
        mov si, BreakText
        call PutString
        mov al, dl
        add al, '0'
        stosb
        mov bx, [ArgumentTable + 2]
        FINISH_REPORT bx

; Answer: "name=AL " for the stub's answer to a critical error AH.
; In: AH, DI. Out: DI past the text. Modf: AX, CX, SI
Answer:
        mov si, FailText
        test ah, 8
        jnz .named
        mov si, NoFailText
.named: push ax
        call PutString
        pop ax
        push di
        mov di, 0               ; DI = 0, BP = 0: no device header
        xor bp, bp
        pushf
        cli
        call far [Stub]
        pop di
        call PutHex2
        mov al, ' '
        stosb
        ret

Stub        dd 0
FailText    db 'FAIL=', 0
NoFailText  db 'NOFAIL=', 0
BreakText   db 'BREAK=', 0
Report      times 40 db 0
