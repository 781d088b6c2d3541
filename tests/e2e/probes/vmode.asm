; VMODE mode rows outfile [options]
; A foreground program in a chosen video mode. mode is the mode number in
; hex (03, 02, 07, 01, 13, ...; 83 or 87 set the mode with the top bit,
; which keeps the screen's memory and is reported by AH=0Fh until the next
; mode set); rows 43 or 50 make an 80-column text mode
; tall (350 or 400 scan lines, then the 8 x 8 font with INT 10h AX=1112h),
; anything else leaves the mode as set. The probe fills the whole visible
; page with a pattern (text: letters in white on blue on every cell of every
; row; graphics: a byte pattern over the mode's memory) and writes
; READY.TXT. Q deletes READY.TXT, checks what is on the screen against the
; pattern and writes outfile:
;   MODE=mm COLS=cc ROWS=rr SCREEN=nnnn PAGE=pp CURSOR=SAME
; (mode and columns in hex from INT 10h AH=0Fh, rows from 0040:0084 + 1,
; SCREEN the number of differing bytes, PAGE the page shown (BH of 0Fh),
; CURSOR=SAME when page 0's cursor position and shape (AH=03h) are those
; it had when READY.TXT was written, else CURSOR=rrcc,ssss WAS=rrcc,ssss),
; then puts mode 03h back for the prompt and ends.
; options, letters in any order: H parks the cursor below the last row
; (row 26, DH=19h) and switches it off (shape 2000h), as programs hide it;
; P fills page 1 too (the pattern runs on from page 0 over page 1) and
; shows page 1. (A hook of INT 10h here would not see the pop-up's mode
; sets: while it is open, the vectors of later programs are put aside. The
; MODELOG probe, loaded before Mirelap, sees them.)
%include "probe.inc"
        call ParseArguments
        cmp byte [ArgumentCount], 3
        jb ExitProbe
        mov si, [ArgumentTable]
        call ParseHex
        mov [Mode], al
        and al, 7Fh
        mov [ModeNumber], al
        cmp byte [ArgumentCount], 4
        jb .options_done
        mov si, [ArgumentTable + 6]
.option:
        lodsb
        or al, 20h
        cmp al, 'h'
        jne .not_h
        mov byte [HideCursor], 1
.not_h: cmp al, 'p'
        jne .not_p
        mov byte [ShowPage1], 1
.not_p: cmp al, 20h             ; the word's end (0 | 20h)
        jne .option
.options_done:
        mov si, [ArgumentTable + 2]
        call ParseDecimal
        mov [TallRows], ax
        cmp ax, 43
        je .tall
        cmp ax, 50
        je .tall
        xor ah, ah
        mov al, [Mode]
        int 10h
        jmp .set
.tall:  mov ax, 1201h           ; 350 scan lines
        cmp word [TallRows], 43
        je .lines
        mov ax, 1202h           ; 400 scan lines
.lines: mov bl, 30h
        int 10h
        xor ah, ah
        mov al, [Mode]
        int 10h
        mov ax, 1112h
        xor bl, bl
        int 10h
.set:   ; Where the page is and how big.
        mov ah, 0Fh
        int 10h
        mov [Columns], ah
        push es
        push word 40h
        pop es
        movzx ax, byte [es:84h]
        pop es
        inc ax
        test ax, ax
        jnz .rows
        mov ax, 25
.rows:  mov [Rows], ax
        mov al, [ModeNumber]
        mov word [PageSegment], 0B800h
        cmp al, 7
        jne .not_mono
        mov word [PageSegment], 0B000h
.not_mono:
        cmp al, 3
        jbe .text
        cmp al, 7
        je .text
        mov word [PageBytes], 16000
        cmp al, 0Dh
        jb .measured
        mov word [PageSegment], 0A000h
        mov word [PageBytes], 64000
        jmp .measured
.text:  movzx ax, byte [Columns]
        mul word [Rows]
        shl ax, 1
        mov [PageBytes], ax
        mov byte [IsText], 1
.measured:
        cmp byte [ShowPage1], 0
        je .one_page
        push es                 ; page 1 begins a page length (0040:004C) on
        push word 40h
        pop es
        mov ax, [es:4Ch]
        pop es
        add [PageBytes], ax
.one_page:
        call FillPage
        cmp byte [ShowPage1], 0
        je .page_shown
        mov ax, 0501h
        int 10h
.page_shown:
        cmp byte [HideCursor], 0
        je .cursor_set
        mov ah, 02h
        xor bh, bh
        mov dx, 1900h           ; row 26, column 1
        int 10h
        mov ah, 01h
        mov cx, 2000h
        int 10h
.cursor_set:
        mov ah, 03h
        xor bh, bh
        int 10h
        mov [CursorAtReady], dx
        mov [ShapeAtReady], cx
        mov dx, NameReady
        call WriteMark
.loop:  call ReadQuitKey
        jne .loop
        mov dx, NameReady       ; gone before the report, for the next run
        mov ah, 41h
        int 21h
        call Check
        mov ax, 0003h
        int 10h
        jmp ExitProbe

; PageByte: the pattern byte at offset DI. Out: AL. Modf: AX.
; Text: characters 'A' + (cell mod 26), attribute 1Fh; graphics: a mix of
; the offset's bits.
PageByte:
        cmp byte [IsText], 0
        je .graphics
        test di, 1
        jnz .attribute
        push dx
        push bx
        mov ax, di
        shr ax, 1
        xor dx, dx
        mov bx, 26
        div bx
        mov al, dl
        add al, 'A'
        pop bx
        pop dx
        ret
.attribute:
        mov al, 1Fh
        ret
.graphics:
        mov ax, di
        imul ax, ax, 7
        xor al, ah
        ret

; FillPage: the pattern over the page. Modf: AX, CX, DI, ES.
FillPage:
        mov es, [PageSegment]
        xor di, di
.byte:  cmp di, [PageBytes]
        jae .done
        call PageByte
        stosb
        jmp .byte
.done:  push cs
        pop es
        ret

; Check: compares and writes the report.
Check:
        mov es, [PageSegment]
        xor di, di
        xor cx, cx
.byte:  cmp di, [PageBytes]
        jae .compared
        call PageByte
        cmp al, [es:di]
        je .same
        inc cx
.same:  inc di
        jmp .byte
.compared:
        push cs
        pop es
        mov [BadBytes], cx
        mov di, Report
        mov si, TextMode
        call PutString
        mov ah, 0Fh
        int 10h
        push ax
        call PutHex2
        mov si, TextColumns
        call PutString
        pop ax
        mov al, ah
        call PutHex2
        mov si, TextRows
        call PutString
        push es
        push word 40h
        pop es
        movzx ax, byte [es:84h]
        pop es
        inc ax
        call PutDecimal
        mov si, TextScreen
        call PutString
        mov ax, [BadBytes]
        call PutHex4
        mov si, TextPage
        call PutString
        mov ah, 0Fh
        int 10h
        mov al, bh
        call PutHex2
        mov si, TextCursor
        call PutString
        mov ah, 03h
        xor bh, bh
        int 10h
        cmp dx, [CursorAtReady]
        jne .moved
        cmp cx, [ShapeAtReady]
        jne .moved
        mov si, TextSame
        call PutString
        jmp .cursor_done
.moved: push cx
        mov ax, dx
        call PutHex4
        mov al, ','
        stosb
        pop ax
        call PutHex4
        mov si, TextWas
        call PutString
        mov ax, [CursorAtReady]
        call PutHex4
        mov al, ','
        stosb
        mov ax, [ShapeAtReady]
        call PutHex4
.cursor_done:
        mov ax, 0A0Dh
        stosw
        mov cx, di
        mov si, Report
        sub cx, si
        mov dx, [ArgumentTable + 4]
        call WriteReport
        ret

Mode        db 0
ModeNumber  db 0                ; without the keep-memory bit
HideCursor  db 0
ShowPage1   db 0
CursorAtReady dw 0
ShapeAtReady  dw 0
IsText      db 0
Columns     db 0
TallRows    dw 0
Rows        dw 0
PageSegment dw 0
PageBytes   dw 0
BadBytes    dw 0
TextMode    db "MODE=", 0
TextColumns db " COLS=", 0
TextRows    db " ROWS=", 0
TextScreen  db " SCREEN=", 0
TextPage    db " PAGE=", 0
TextCursor  db " CURSOR=", 0
TextSame    db "SAME", 0
TextWas     db " WAS=", 0
NameReady   db "READY.TXT", 0
Report      times 128 db 0
