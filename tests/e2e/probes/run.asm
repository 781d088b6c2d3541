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
        mov dx, [ArgumentTable + 2]
        mov bx, Block
        mov di, Report
        call ExecChild
        FINISH_REPORT [ArgumentTable]

EXEC_BLOCK 130
Report     times 40 db 0
Stack:
