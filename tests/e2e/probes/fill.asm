; FILL outfile
; A foreground program that can tell whether anything of it was lost. It
; fills every paragraph of its memory block above its own code and stack
; (up to the end of the block, PSP:0002) with a pattern that depends on the
; segment and offset, fills the text screen with letters in white on blue,
; puts the cursor at row 12, column 40, and notes the cursor, its shape, the
; video mode and the whole vector table. It then writes READY.TXT and runs:
; the cell of row 1, column 80 shows a digit that changes at every timer
; tick, so a test sees when it runs again. Q checks everything against what
; it noted and writes outfile, then ends:
;   PARAS=pppp MEM=nnnn SEG=ssss SCREEN=nnnn CUR=rrcc SHAPE=ssss MODE=mmmm PAGE=pp VEC=nnnn FIRST=vv
; PARAS is the number of paragraphs filled, MEM counts the words that differ from the pattern (at most FFFFh), SEG is
; the first segment holding one (0000 when none), SCREEN the cells that
; differ (row 1, column 80 left out), CUR, SHAPE, MODE (columns and mode
; from INT 10h AH=0Fh) and PAGE as the BIOS reports them at the end, VEC
; the vectors that differ and FIRST the first of them (FF when none).
%include "probe.inc"
        mov sp, StackTop
        call ParseArguments
        cmp byte [ArgumentCount], 1
        jb ExitProbe
        mov ax, cs
        add ax, (StackTop - $$ + 100h + 15) / 16
        mov [FirstSegment], ax
        mov ax, [2]
        mov [EndSegment], ax
        ; The screen and the cursor.
        mov ax, 0B800h
        mov es, ax
        xor di, di
        mov ah, 1Fh
        call FillScreen80x25
        push cs
        pop es
        mov ah, 02h
        xor bh, bh
        mov dx, 0B27h
        int 10h
        ; The memory.
        mov bp, [FirstSegment]
.fill:  cmp bp, [EndSegment]
        jae .filled
        mov es, bp
        xor di, di
.word:  call PatternWord
        stosw
        cmp di, 16
        jb .word
        inc bp
        jmp .fill
.filled:
        push cs
        pop es
        call TakeState
        mov si, State
        mov di, InitialState
        mov cx, STATE_BYTES
        rep movsb
        push ds
        xor si, si
        mov ds, si
        mov di, InitialVectors
        mov cx, 512
        cli
        rep movsw
        sti
        pop ds
        mov dx, NameReady
        call WriteMark
.loop:  call BiosTicks
        cmp ax, [LastTick]
        je .keys
        mov [LastTick], ax
        xor dx, dx
        mov bx, 10
        div bx
        add dl, '0'
        push es
        push word 0B800h
        pop es
        mov [es:79 * 2], dl
        pop es
.keys:  call ReadQuitKey
        jne .loop
        call Check
        jmp ExitProbe

; PatternWord: the word that belongs at BP:DI.
; Out: AX. Modf: AX.
PatternWord:
        mov ax, di
        imul ax, ax, 1111h
        xor ax, bp
        xor ax, 0A55Ah
        ret

; TakeState: the cursor, its shape, the mode and the page into State.
; Modf: AX, BX, CX, DX
TakeState:
        mov ah, 0Fh
        int 10h
        mov [State.mode], ax
        mov [State.page], bh
        mov ah, 03h
        int 10h
        mov [State.cursor], dx
        mov [State.shape], cx
        ret

; Check: compares everything and writes the report.
Check:
        ; Memory.
        xor cx, cx              ; differing words
        mov bp, [FirstSegment]
.segment:
        cmp bp, [EndSegment]
        jae .memory_done
        mov es, bp
        xor di, di
.word:  call PatternWord
        cmp ax, [es:di]
        je .same
        cmp word [BadSegment], 0
        jne .counted
        mov [BadSegment], bp
.counted:
        cmp cx, 0FFFFh
        je .same
        inc cx
.same:  add di, 2
        cmp di, 16
        jb .word
        inc bp
        jmp .segment
.memory_done:
        push cs
        pop es
        mov [BadWords], cx
        ; Screen: what FillScreen80x25 wrote, but for the tick digit.
        push cs
        pop es
        mov di, Expected
        mov ah, 1Fh
        call FillScreen80x25
        push ds
        push word 0B800h
        pop ds
        xor si, si
        mov di, Expected
        xor cx, cx
        xor bx, bx
.cell:  cmp bx, 79
        je .next_cell
        mov ax, [si]
        cmp ax, [es:di]
        je .next_cell
        inc cx
.next_cell:
        add si, 2
        add di, 2
        inc bx
        cmp bx, 2000
        jb .cell
        pop ds
        mov [BadCells], cx
        ; Vectors.
        push ds
        xor si, si
        mov ds, si
        mov di, InitialVectors
        xor cx, cx
        xor bx, bx
        cli
.vector:
        mov eax, [si]
        cmp eax, [es:di]
        je .vector_same
        inc cx
        cmp byte [es:FirstVector], 0FFh
        jne .vector_same
        mov [es:FirstVector], bl
.vector_same:
        add si, 4
        add di, 4
        inc bx
        cmp bx, 256
        jb .vector
        sti
        pop ds
        mov [BadVectors], cx
        call TakeState
        ; The report.
        mov di, Report
        mov si, TextParagraphs
        call PutString
        mov ax, [EndSegment]
        sub ax, [FirstSegment]
        call PutHex4
        mov si, TextMem
        call PutString
        mov ax, [BadWords]
        call PutHex4
        mov si, TextSeg
        call PutString
        mov ax, [BadSegment]
        call PutHex4
        mov si, TextScreen
        call PutString
        mov ax, [BadCells]
        call PutHex4
        mov si, TextCursor
        call PutString
        mov ax, [State.cursor]
        call PutHex4
        mov si, TextShape
        call PutString
        mov ax, [State.shape]
        call PutHex4
        mov si, TextMode
        call PutString
        mov ax, [State.mode]
        call PutHex4
        mov si, TextPage
        call PutString
        mov al, [State.page]
        call PutHex2
        mov si, TextVectors
        call PutString
        mov ax, [BadVectors]
        call PutHex4
        mov si, TextFirst
        call PutString
        mov al, [FirstVector]
        call PutHex2
        mov ax, 0A0Dh
        stosw
        mov cx, di
        mov si, Report
        sub cx, si
        mov dx, [ArgumentTable]
        call WriteReport
        ; What was noted at the start, for the test's messages.
        mov di, Report
        mov si, TextCursor + 1
        call PutString
        mov ax, [InitialState + (State.cursor - State)]
        call PutHex4
        mov si, TextShape
        call PutString
        mov ax, [InitialState + (State.shape - State)]
        call PutHex4
        mov si, TextMode
        call PutString
        mov ax, [InitialState + (State.mode - State)]
        call PutHex4
        mov si, TextPage
        call PutString
        mov al, [InitialState + (State.page - State)]
        call PutHex2
        mov ax, 0A0Dh
        stosw
        mov cx, di
        mov si, Report
        sub cx, si
        mov dx, NameStart
        call WriteReport
        ret

TextParagraphs db "PARAS=", 0
TextMem     db " MEM=", 0
TextSeg     db " SEG=", 0
TextScreen  db " SCREEN=", 0
TextCursor  db " CUR=", 0
TextShape   db " SHAPE=", 0
TextMode    db " MODE=", 0
TextPage    db " PAGE=", 0
TextVectors db " VEC=", 0
TextFirst   db " FIRST=", 0
NameReady   db "READY.TXT", 0
NameStart   db "START.TXT", 0
FirstSegment dw 0
EndSegment  dw 0
LastTick    dw 0
BadWords    dw 0
BadSegment  dw 0
BadCells    dw 0
BadVectors  dw 0
FirstVector db 0FFh
State:
.mode       dw 0
.page       db 0
.cursor     dw 0
.shape      dw 0
STATE_BYTES equ $ - State
InitialState times STATE_BYTES db 0
Report      times 128 db 0
InitialVectors times 1024 db 0
Expected    times 4000 db 0
            times 512 db 0
StackTop:
