; RUN outfile program [arguments]
; Starts program (a full file name, extension included) with the arguments
; and writes how it ended, from INT 21h AH=4Dh: "EXIT=hhhh" (AH 00h normal
; end, 03h stayed resident; AL the exit code). The shell's own errorlevel
; test cannot be trusted here, so exit codes are checked this way.
%include "probe.inc"
        mov sp, Stack + 400h
        mov ah, 4Ah
        mov bx, (Stack - $$ + 100h + 400h + 15) / 16
        int 21h
        call ParseArguments
        cmp byte [ArgumentCount], 2
        jb ExitProbe
        ; The command tail: what follows the program name, up to the end.
        mov di, Tail + 1
        mov si, [ArgumentTable + 2]
.skip_name:
        lodsb
        test al, al
        jnz .skip_name
        movzx cx, byte [80h]
        add cx, 81h
        ; The parser put 0 bytes after words: turn them back into blanks.
.copy:  cmp si, cx
        jae .copied
        lodsb
        test al, al
        jnz .store
        mov al, ' '
.store: stosb
        jmp .copy
.copied:
        mov byte [di], 0Dh
        mov ax, di
        sub ax, Tail + 1
        mov [Tail], al
        mov [Block + 4], cs
        mov [Block + 8], cs
        mov [Block + 12], cs
        mov [SavedStack], sp
        mov ax, 4B00h
        mov dx, [ArgumentTable + 2]
        mov bx, Block
        int 21h
        cli
        mov ax, cs
        mov ss, ax
        mov sp, [cs:SavedStack]
        sti
        mov ds, ax
        mov es, ax
        mov di, Report
        jc .failed
        mov ah, 4Dh
        int 21h
        push ax
        mov si, TextExit
        call PutString
        pop ax
        call PutHex4
        jmp .write
.failed:
        push ax
        mov si, TextFailed
        call PutString
        pop ax
        call PutHex4
.write: FINISH_REPORT [ArgumentTable]

TextExit   db "EXIT=", 0
TextFailed db "EXECFAILED=", 0
SavedStack dw 0
Block      dw 0                 ; inherit the environment
           dw Tail, 0
           dw EmptyFcb, 0
           dw EmptyFcb, 0
EmptyFcb   times 16 db 0
Tail       times 130 db 0
Report     times 40 db 0
Stack:
