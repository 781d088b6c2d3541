; SAMEFILE first second report
; Compares two files byte for byte (4 KB reads through INT 21h) and appends
; "SAME" or "DIFF" (sizes, bytes or a file that cannot be read) as a line
; to report, made when missing. Then, when a Q waits in the BIOS's buffer,
; takes it and makes STOP.TXT: a batch file repeating work around this
; probe ends its loop on it.
%include "probe.inc"
        call ParseArguments
        cmp byte [ArgumentCount], 3
        jb ExitProbe
        mov ax, 3D00h
        mov dx, [ArgumentTable]
        int 21h
        jc .diff
        mov [First], ax
        mov ax, 3D00h
        mov dx, [ArgumentTable + 2]
        int 21h
        jc .diff
        mov [Second], ax
.next:  mov bx, [First]
        mov dx, FirstBuffer
        call ReadPiece
        jc .diff
        push ax
        mov bx, [Second]
        mov dx, SecondBuffer
        call ReadPiece
        pop cx
        jc .diff
        cmp ax, cx
        jne .diff
        jcxz .same
        mov si, FirstBuffer
        mov di, SecondBuffer
        repe cmpsb
        jne .diff
        jmp .next
.same:  mov dword [Verdict], 'SAME'
.diff:  mov bx, [First]
        call CloseFile
        mov bx, [Second]
        call CloseFile
        ; Append the verdict.
        mov ax, 3D01h
        mov dx, [ArgumentTable + 4]
        int 21h
        jnc .opened
        mov ah, 3Ch
        xor cx, cx
        int 21h
        jc .stop
.opened:
        mov bx, ax
        mov ax, 4202h
        xor cx, cx
        xor dx, dx
        int 21h
        mov ah, 40h
        mov cx, 6
        mov dx, Verdict
        int 21h
        mov ah, 3Eh
        int 21h
.stop:  mov ah, 01h
        int 16h
        jz ExitProbe
        or al, 20h
        cmp al, 'q'
        jne ExitProbe
        mov ah, 00h
        int 16h
        mov dx, StopName
        call WriteMark
        jmp ExitProbe

; ReadPiece: up to 4 KB of file BX into DX. Out: AX bytes read, CF on error.
ReadPiece:
        mov ah, 3Fh
        mov cx, 4096
        int 21h
        ret

; CloseFile: closes file BX unless it was never opened (0).
CloseFile:
        test bx, bx
        jz .done
        mov ah, 3Eh
        int 21h
.done:  ret

First    dw 0
Second   dw 0
Verdict  db "DIFF", 13, 10
StopName db "STOP.TXT", 0
ProgramEnd:
FirstBuffer  equ ProgramEnd
SecondBuffer equ ProgramEnd + 4096
