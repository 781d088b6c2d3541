; COUNTER [keyfile]
; A foreground program to interrupt. It fills rows 2 to 25 with a fixed
; pattern of characters and attributes (the tests compute the same pattern),
; puts the cursor at row 12, column 41, and then keeps a status line on row 1:
;   COUNT=nnnnn KEY=hhhh CUR=rr,cc
; COUNT goes up at every timer tick, so a test sees that the program runs;
; KEY is the last key it read through INT 16h, CUR the cursor as the BIOS
; reports it (row and column from 0). Q ends it; every key read is appended
; to keyfile (as "hhhh " words) on the way out.
;
; Pattern, for cell index i = 80 * row + column (rows from 0, row >= 1):
;   character  = 1 + (7 * i) mod 254
;   background = row mod 8, foreground = (row + column) mod 15 + 1,
;   and foreground 15 instead when it would equal the background.
%include "probe.inc"
        call ParseArguments
        mov ah, 0Fh
        int 10h
        mov word [ScreenSegment], 0B800h
        cmp al, 7
        jne .colour
        mov word [ScreenSegment], 0B000h
.colour:
        mov es, [ScreenSegment]
        mov di, 160
        mov bx, 1               ; row
.row:   xor cx, cx              ; column
.cell:  mov ax, bx
        imul ax, ax, 80
        add ax, cx
        imul ax, ax, 7
        xor dx, dx
        push bx
        mov bx, 254
        div bx
        pop bx
        inc dl
        mov [es:di], dl
        ; attribute
        mov ax, bx
        add ax, cx
        xor dx, dx
        push bx
        mov bx, 15
        div bx
        pop bx
        inc dl                  ; foreground 1..15
        mov al, bl
        and al, 7               ; background
        cmp dl, al
        jne .distinct
        mov dl, 15
.distinct:
        shl al, 4
        or al, dl
        mov [es:di+1], al
        add di, 2
        inc cx
        cmp cx, 80
        jb .cell
        inc bx
        cmp bx, 25
        jb .row
        push cs
        pop es
        mov ah, 02h
        xor bh, bh
        mov dx, 0B28h           ; row 12, column 41 counted from 1
        int 10h
        call ShowStatus
.loop:
        ; One count per timer tick.
        push ds
        mov ax, 40h
        mov ds, ax
        mov ax, [6Ch]
        pop ds
        cmp ax, [LastTick]
        je .keys
        mov [LastTick], ax
        inc word [Count]
        call ShowStatus
.keys:  mov ah, 01h
        int 16h
        jz .loop
        mov ah, 00h
        int 16h
        mov [LastKey], ax
        mov di, [KeyLogEnd]
        cmp di, KeyLog + 5 * 200
        jae .logged
        call PutHex4
        mov al, ' '
        stosb
        mov [KeyLogEnd], di
.logged:
        call ShowStatus
        mov ax, [LastKey]
        cmp al, 'q'
        je .quit
        cmp al, 'Q'
        je .quit
        jmp .loop
.quit:  cmp byte [ArgumentCount], 1
        jb .exit
        mov dx, [ArgumentTable]
        mov si, KeyLog
        mov cx, [KeyLogEnd]
        sub cx, si
        call WriteReport
.exit:  mov ah, 02h
        xor bh, bh
        mov dx, 1800h
        int 10h
        jmp ExitProbe

; ShowStatus: writes the status line into row 1 in attribute 1Fh.
; Modf: AX, BX, CX, DX, SI, DI
ShowStatus:
        mov di, Status + 6
        mov ax, [Count]
        mov bx, 10000
        call .digit
        mov bx, 1000
        call .digit
        mov bx, 100
        call .digit
        mov bx, 10
        call .digit
        add al, '0'
        stosb
        mov di, Status + 16
        mov ax, [LastKey]
        call PutHex4
        mov ah, 03h
        xor bh, bh
        int 10h
        mov di, Status + 25
        mov al, dh
        call .two
        mov di, Status + 28
        mov al, dl
        call .two
        push es
        mov es, [ScreenSegment]
        xor di, di
        mov si, Status
        mov cx, 80
        mov ah, 1Fh
.put:   lodsb
        stosw
        loop .put
        pop es
        ret
.digit: xor dx, dx
        div bx
        add al, '0'
        stosb
        mov ax, dx
        ret
.two:   aam
        xchg al, ah
        add ax, '00'
        stosw
        ret

ScreenSegment dw 0B800h
LastTick      dw 0
Count         dw 0
LastKey       dw 0
KeyLogEnd     dw KeyLog
Status        db "COUNT=00000 KEY=0000 CUR=00,00"
              times 80 - ($ - Status) db ' '
KeyLog:
