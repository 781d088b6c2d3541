; IDLEIF            stays resident with an INT 28h handler that notes the
;                   interrupt flag it is called with
; IDLEIF outfile    calls INT 28h with interrupts on and writes "IF=n" (n:
;                   the flag the resident handler saw, 1 on, 0 off) and
;                   "CALLS=hhhh", its calls so far
; Loaded before Mirelap, the handler is the next link of Mirelap's idle
; handler, where a power manager would halt the processor until the next
; interrupt: that needs interrupts on. The handler keeps its findings in the
; BIOS's inter-application area (0040:00F0h), where the second run finds them.
%include "probe.inc"
        call ParseArguments
        cmp byte [ArgumentCount], 1
        jae .report
        push es
        mov ax, 3528h
        int 21h
        mov [OldIdle], bx
        mov [OldIdle + 2], es
        pop es
        push ds
        push word 40h
        pop ds
        mov dword [0F0h], 0
        pop ds
        mov ax, 2528h
        mov dx, IdleHandler
        int 21h
        mov dx, (ResidentEnd - $$ + 100h + 15) / 16
        mov ax, 3100h
        int 21h
.report:
        sti
        int 28h
        push ds
        push word 40h
        pop ds
        mov bl, [0F0h]
        mov ax, [0F2h]
        pop ds
        push ax
        mov di, Report
        mov si, TextIf
        call PutString
        mov al, '0'
        add al, bl
        stosb
        mov si, TextCalls
        call PutString
        pop ax
        call PutHex4
        FINISH_REPORT [ArgumentTable]

; The resident handler: the interrupt flag it was called with, then on down
; the chain.
IdleHandler:
        push ax
        push ds
        pushf
        pop ax
        shr ax, 9
        and al, 1
        push word 40h
        pop ds
        mov [0F0h], al
        inc word [0F2h]
        pop ds
        pop ax
        jmp far [cs:OldIdle]
OldIdle dd 0
ResidentEnd:

TextIf    db "IF=", 0
TextCalls db " CALLS=", 0
Report:
