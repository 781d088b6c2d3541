; COUNTER [keyfile [mode] [H]]
; A foreground program to interrupt. It fills the screen below the status
; line with a fixed pattern of characters and attributes (the tests compute
; the same pattern), puts the cursor at row 12, column 41, and then keeps a
; status line in the first 80 cells:
;   COUNT=nnnnn KEY=hhhh CUR=rr,cc MEM=OK
; COUNT goes up at every timer tick, so a test sees that the program runs;
; KEY is the last key it read through INT 16h, CUR the cursor as the BIOS
; reports it (row and column from 0). MEM turns to BAD, for good, when the
; pattern the program keeps in its memory (the rest of its own segment and
; the 64 KB above it, where a resident program's image comes and goes) is
; found changed; it is checked at every tick. Its DTA lies inside that
; pattern, so DOS writing there shows too, and a DTA not where it was set
; turns MEM to BAD as well. X spoils one byte of it, to prove that check. Q ends it; every key read is appended
; to keyfile (as "hhhh " words) on the way out.
;
; mode (two hex digits) is set first, and mode 03h again on the way out:
; 01, 02, 03, 07 text, 13 graphics (320 x 200, 256 colours; the count shows
; as 16 pixels on the top line), or 43 and 50 for mode 03h with the 8 x 8
; font on 350 or 400 scan lines (43 or 50 rows).
;
; It spins through its loop, a program busy all the time, interrupted
; anywhere in it. With H (the last argument, after keyfile) it waits with
; HLT for the next interrupt between ticks and keys instead, as a program in
; the BIOS's key wait does, so that QEMU's host core rests too.
;
; Pattern, for cell index i >= 80 (row = i div columns, column = i mod
; columns, counted from 0):
;   character  = 1 + (7 * i) mod 254
;   background = row mod 8, foreground = (row + column) mod 15 + 1,
;   and foreground 15 instead when it would equal the background.
%include "probe.inc"
        call ParseArguments
        ; A last argument H: halt between ticks instead of spinning.
        movzx bx, byte [ArgumentCount]
        cmp bx, 2
        jb .halt_known
        shl bx, 1
        mov si, [ArgumentTable + bx - 2]
        mov al, [si]
        or al, 20h
        cmp al, 'h'
        jne .halt_known
        cmp byte [si + 1], 0
        jne .halt_known
        mov byte [Halt], 1
        dec byte [ArgumentCount]
.halt_known:
        cmp byte [ArgumentCount], 2
        jb .mode_ready
        mov byte [ModeGiven], 1
        mov si, [ArgumentTable + 2]
        call ParseHex
        mov [RequestedMode], al
        cmp al, 43h
        je .rows
        cmp al, 50h
        je .rows
        mov ah, 00h
        int 10h
        jmp .mode_ready
.rows:  ; 350 scan lines give 43 rows, 400 give 50, with the 8 x 8 font.
        mov ax, 1201h
        cmp byte [RequestedMode], 43h
        je .lines
        mov al, 02h
.lines: mov bl, 30h
        int 10h
        mov ax, 0003h
        int 10h
        mov ax, 1112h
        xor bl, bl
        int 10h
.mode_ready:
        mov ah, 0Fh
        int 10h
        mov [CurrentMode], al
        mov word [ScreenSegment], 0B800h
        cmp al, 7
        jne .colour
        mov word [ScreenSegment], 0B000h
.colour:
        cmp al, 13h
        jne .text
        ; Graphics: a pattern of colours over the whole screen.
        mov ax, 0A000h
        mov es, ax
        xor di, di
        mov cx, 64000
        xor bx, bx
.pixel: mov al, bl
        imul ax, ax, 7
        mov [es:di], al
        inc di
        inc bx
        loop .pixel
        jmp .filled
.text:  push ds
        mov ax, 40h
        mov ds, ax
        mov ax, [4Ah]
        movzx dx, byte [84h]
        pop ds
        mov [Columns], ax
        inc dx
        mul dx
        mov [Cells], ax
        mov es, [ScreenSegment]
        mov di, 160
        mov si, 80              ; cell index
.cell:  mov ax, si
        imul ax, ax, 7
        xor dx, dx
        mov bx, 254
        div bx
        inc dl
        mov [es:di], dl
        ; row and column of the cell
        mov ax, si
        xor dx, dx
        div word [Columns]
        mov bx, ax              ; row
        add ax, dx
        xor dx, dx
        mov cx, 15
        div cx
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
        inc si
        cmp si, [Cells]
        jb .cell
.filled:
        push cs
        pop es
        call FillMemory
        mov ah, 1Ah             ; the DTA, inside the pattern
        mov dx, PatternStart + 100h
        int 21h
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
        call CheckMemory
        call ShowStatus
.keys:  mov ah, 01h
        int 16h
        jnz .key
        cmp byte [Halt], 0
        je .loop
        ; Nothing to do until the next interrupt (a tick or a key): wait
        ; for it as the BIOS's own key wait does.
        sti
        hlt
        jmp .loop
.key:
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
        cmp al, 'x'
        jne .not_x
        ; X spoils one byte of the pattern, to show that MEM sees it.
        call SecondBlock
        jc .not_x
        push ds
        mov ds, ax
        xor byte [0ABCDh], 1
        pop ds
.not_x: cmp al, 'q'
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
.exit:  cmp byte [ModeGiven], 0
        je .keep_mode
        mov ax, 0003h
        int 10h
.keep_mode:
        mov ah, 02h
        xor bh, bh
        mov dx, 1800h
        int 10h
        jmp ExitProbe

; ShowStatus: writes the status line into row 1 in attribute 1Fh.
; Modf: AX, BX, CX, DX, SI, DI
ShowStatus:
        cmp byte [CurrentMode], 13h
        je ShowCountAsPixels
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
        cmp byte [MemoryBad], 0
        je .memory_shown
        mov word [Status + 35], 'BA'
        mov byte [Status + 37], 'D'
.memory_shown:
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

; ShowCountAsPixels: the count's 16 bits as pixels on the top line of the
; graphics screen (colour 15 for a 1, colour 1 for a 0), highest bit first.
; Modf: AX, CX, DI
ShowCountAsPixels:
        push es
        mov ax, 0A000h
        mov es, ax
        xor di, di
        mov ax, [Count]
        mov cx, 16
.bit:   shl ax, 1
        push ax
        mov al, 1
        jnc .put
        mov al, 15
.put:   stosb
        pop ax
        loop .bit
        pop es
        ret

; The memory pattern: byte at offset o of the n-th 64 KB block (0: this
; segment, from PatternStart up to PatternEnd, clear of the stack; 1: the
; segment 1000h above, whole) is (o xor (o shr 8) xor 5Ah * n) mod 256.

; FillMemory: writes the pattern. Modf: AX, BX, CX, DI
FillMemory:
        mov di, PatternStart
        mov cx, PatternEnd - PatternStart
        xor bl, bl
        call .fill
        call SecondBlock
        jc .done
        push es
        mov es, ax
        xor di, di
        mov cx, 0
        mov bl, 5Ah
        call .fill
        ; CX = 0 wrapped: the loop ran 65536 times.
        pop es
.done:  ret
.fill:  mov ax, di
        xor al, ah
        xor al, bl
        stosb
        loop .fill
        ret

; CheckMemory: compares the memory with the pattern, and the DTA with where
; it was set; sets MemoryBad on a difference. Modf: AX, BX, CX, SI
CheckMemory:
        push es
        mov ah, 2Fh
        int 21h
        cmp bx, PatternStart + 100h
        jne .moved
        mov ax, es
        mov bx, cs
        cmp ax, bx
        je .dta_kept
.moved: mov byte [MemoryBad], 1
.dta_kept:
        pop es
        mov si, PatternStart
        mov cx, PatternEnd - PatternStart
        xor bl, bl
        call .check
        call SecondBlock
        jc .done
        push ds
        mov ds, ax
        xor si, si
        mov cx, 0
        mov bl, 5Ah
        call .check
        pop ds
.done:  ret
.check: mov ax, si
        xor al, ah
        xor al, bl
        cmp al, [si]
        jne .bad
        inc si
        loop .check
        ret
.bad:   mov byte [cs:MemoryBad], 1
        ret

; SecondBlock: AX = the segment 1000h above this one; CF set when DOS gave
; this program less memory than that block needs. Modf: AX
SecondBlock:
        mov ax, cs
        add ax, 2000h
        cmp [2], ax             ; PSP: the first segment beyond our memory
        mov ax, cs
        lea ax, [eax + 1000h]
        ret

MemoryBad     db 0
PatternEnd    equ 0E000h

ScreenSegment dw 0B800h
ModeGiven     db 0
Halt          db 0
RequestedMode db 0
CurrentMode   db 3
Columns       dw 80
Cells         dw 2000
LastTick      dw 0
Count         dw 0
LastKey       dw 0
KeyLogEnd     dw KeyLog
Status        db "COUNT=00000 KEY=0000 CUR=00,00 MEM=OK "
              times 80 - ($ - Status) db ' '
KeyLog        times 5 * 200 db 0
PatternStart:
