; TIGHT outfile kilobytes program
; Starts program (a full file name, no arguments) in a DOS block of about the
; given size in KB (decimal) that is followed by another block, as after a
; LOADHIGH into a small upper memory block or with little low memory left:
; it takes all free memory, gives back a hole of that size below the rest,
; and runs the program, which DOS puts into the hole (the largest free
; block). Afterwards it walks the memory control block chain and writes
; "EXIT=hhhh MCB=OK" (from AH=4Dh; MCB=BAD when a signature on the chain is
; neither 'M' nor 'Z', that is, when the program wrote past its block).
%include "probe.inc"
        mov sp, Stack + 400h
        mov ah, 4Ah
        mov bx, (Stack - $$ + 100h + 400h + 15) / 16
        int 21h
        call ParseArguments
        cmp byte [ArgumentCount], 3
        jb ExitProbe
        ; The size, decimal kilobytes, to paragraphs.
        mov si, [ArgumentTable + 2]
        call ParseDecimal
        mov bx, ax
        shl bx, 6
        mov [HoleParagraphs], bx
        ; A = the hole, B = everything above it; then A goes back to DOS.
        mov ah, 48h
        mov bx, 0FFFFh
        int 21h
        mov ah, 48h
        int 21h
        jc .no_memory
        mov [HoleSegment], ax
        mov es, ax
        mov ah, 4Ah
        mov bx, [HoleParagraphs]
        int 21h
        jc .no_memory
        mov ah, 48h
        mov bx, 0FFFFh
        int 21h
        mov ah, 48h
        int 21h
        jc .no_memory
        mov [RestSegment], ax
        mov es, [HoleSegment]
        mov ah, 49h
        int 21h
        push cs
        pop es
        mov dx, [ArgumentTable + 4]
        mov bx, Block
        mov di, Report
        call ExecChild
        jc .write
        ; The chain: from the first block (the word before the list of lists)
        ; to the one marked 'Z'.
        mov si, TextChain
        call PutString
        push di
        mov ah, 52h
        int 21h
        mov ax, [es:bx-2]
        mov si, TextGood
.walk:  mov es, ax
        cmp byte [es:0], 'Z'
        je .walked
        cmp byte [es:0], 'M'
        jne .broken
        add ax, [es:3]
        inc ax
        jmp .walk
.broken:
        mov si, TextBad
.walked:
        pop di
        push cs
        pop es
        call PutString
        mov es, [RestSegment]
        mov ah, 49h
        int 21h
        push cs
        pop es
        jmp .write
.no_memory:
        push cs
        pop es
        mov di, Report
        mov si, TextNoMemory
        call PutString
        jmp .write
.write: FINISH_REPORT [ArgumentTable]

TextNoMemory db "NOMEMORY", 0
TextChain    db " MCB=", 0
TextGood     db "OK", 0
TextBad      db "BAD", 0
HoleParagraphs dw 0
HoleSegment  dw 0
RestSegment  dw 0
EXEC_BLOCK
Report       times 40 db 0
Stack:
