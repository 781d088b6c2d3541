; OPENRUN program: opens OPENRUN.COM itself (the handle is inherited) and then
; starts program (a full file name, no arguments), so that the program begins
; with a file open beyond handles 0-4. Mirelap must refuse to stay resident
; that way ("Run-time error 4").
%include "probe.inc"
        mov sp, Stack + 200h
        mov ah, 4Ah                     ; keep only what this needs
        mov bx, (Stack - $$ + 100h + 200h + 15) / 16
        int 21h
        call ParseArguments
        cmp byte [ArgumentCount], 1
        jb ExitProbe
        mov ax, 3D00h
        mov dx, Self
        int 21h
        mov dx, [ArgumentTable]
        mov bx, Block
        mov di, Report
        call ExecChild
        jmp ExitProbe

Self       db "OPENRUN.COM", 0
EXEC_BLOCK
Report     times 40 db 0
Stack:
