; A stand-in for MIRELAP.COM, used only to try the browser demo before the
; real program is built (cmake -DMIRELAP_WEB_STANDIN_INPUTS=ON). It shows the
; same outside behaviour the demo's test looks at, nothing more: it prints
; the banner and stays resident; Ctrl+Alt+F shows the first 14 names of the
; font list in a frame at rows 5-20, columns 34-47 (70h, the highlighted row
; 07h); Up, Down, Home, End, PgUp and PgDn move the highlight within those
; 14 rows (the list never scrolls); Enter loads the
; highlighted font's file from the current directory with INT 10h AX=1100h;
; Escape loads the built-in 8 x 16 font back; then the screen and cursor come
; back. It pops up straight from the keyboard interrupt, which is good enough
; for DOSBox and nothing else.
;
; nasm -f bin -o MIRELAP.COM STANDIN.ASM

        org 100h
        jmp install

VISIBLE_ROWS    equ 14
TOP_ROW         equ 4               ; 0-based: screen row 5
LEFT_COLUMN     equ 33              ; 0-based: screen column 34
RIGHT_COLUMN    equ 46
BOTTOM_ROW      equ 19

old_int9        dd 0
busy            db 0
selected        db 0
saved_ss        dw 0
saved_sp        dw 0
cursor_position dw 0

; Names padded to 8 characters, then the file name ended by a zero (13 bytes).
ENTRY_BYTES     equ 21
entries:
        db "TARNE   ", "TARNE.BIN", 0, 0, 0, 0
        db "TARNE2  ", "TARNE2.BIN", 0, 0, 0
        db "GWIMBO  ", "GWIMBO.BIN", 0, 0, 0
        db "GWIMBO2 ", "GWIMBO2.BIN", 0, 0
        db "ZEL     ", "ZEL.BIN", 0, 0, 0, 0, 0, 0
        db "VOSK    ", "VOSK.BIN", 0, 0, 0, 0, 0
        db "PLESTOR ", "PLESTOR.F16", 0, 0
        db "NUV     ", "NUV.F16", 0, 0, 0, 0, 0, 0
        db "DRAVE   ", "DRAVE.F16", 0, 0, 0, 0
        db "HUNE    ", "HUNE.F16", 0, 0, 0, 0, 0
        db "QUILMERE", "QUILMERE.F16", 0
        db "SAVENTIL", "SAVENTIL.F16", 0
        db "FIRA    ", "FIRA.F16", 0, 0, 0, 0, 0
        db "OMBLIX  ", "OMBLIX.F16", 0, 0, 0

; Keyboard interrupt. In: the scan code waits at port 60h. Takes Ctrl+Alt+F
; (scan 21h with both shift bits at 0040:0017) for itself while no pop-up is
; open; every other key goes to the previous handler unchanged.
int9:
        push ax
        in al, 60h
        cmp al, 21h
        jne .chain
        cmp byte [cs:busy], 0
        jne .chain
        push ds
        mov ax, 40h
        mov ds, ax
        mov al, [17h]
        pop ds
        and al, 0Ch
        cmp al, 0Ch
        jne .chain
        mov al, 20h                 ; end of interrupt: keys must keep coming
        out 20h, al
        pop ax
        mov byte [cs:busy], 1
        mov [cs:saved_ss], ss
        mov [cs:saved_sp], sp
        push cs
        pop ss
        mov sp, stack_top
        sti
        call popup
        cli
        mov ss, [cs:saved_ss]
        mov sp, [cs:saved_sp]
        mov byte [cs:busy], 0
        iret
.chain:
        pop ax
        jmp far [cs:old_int9]

; The pop-up. Keeps every register of the interrupted program.
popup:
        pusha
        push ds
        push es
        push cs
        pop ds
        push cs
        pop es
        mov ah, 03h
        xor bh, bh
        int 10h
        mov [cursor_position], dx
        push ds                     ; save the text page
        mov ax, 0B800h
        mov ds, ax
        xor si, si
        mov di, screen_copy
        mov cx, 2000
        cld
        rep movsw
        pop ds
        mov byte [selected], 0
        call draw_frame
.redraw:
        call draw_rows
.read:
        xor ah, ah
        int 16h
        cmp al, 0Dh
        je .enter
        cmp al, 1Bh
        je .escape
        cmp ah, 48h
        je .up
        cmp ah, 50h
        je .down
        cmp ah, 47h                 ; Home and PgUp: the first row
        je .first
        cmp ah, 49h
        je .first
        cmp ah, 4Fh                 ; End and PgDn: the last row
        je .last
        cmp ah, 51h
        je .last
        jmp .read
.first:
        mov byte [selected], 0
        jmp .redraw
.last:
        mov byte [selected], VISIBLE_ROWS - 1
        jmp .redraw
.up:
        cmp byte [selected], 0
        je .read
        dec byte [selected]
        jmp .redraw
.down:
        cmp byte [selected], VISIBLE_ROWS - 1
        je .read
        inc byte [selected]
        jmp .redraw
.enter:
        call load_selected_font
        jmp .leave
.escape:
        mov ax, 1104h               ; the built-in 8 x 16 font
        xor bl, bl
        int 10h
.leave:
        mov ax, 0B800h              ; put the text page back
        mov es, ax
        mov si, screen_copy
        xor di, di
        mov cx, 2000
        rep movsw
        push cs
        pop es
        mov ah, 02h
        xor bh, bh
        mov dx, [cursor_position]
        int 10h
        pop es
        pop ds
        popa
        ret

; Writes AL with attribute AH at row DH, column DL. Uses DI, ES.
put_cell:
        push ax
        mov al, dh
        mov ah, 80
        mul ah
        add al, dl
        adc ah, 0
        shl ax, 1
        mov di, ax
        mov ax, 0B800h
        mov es, ax
        pop ax
        stosw
        push cs
        pop es
        ret

draw_frame:
        mov dh, TOP_ROW
.row:
        mov dl, LEFT_COLUMN
.column:
        mov ax, 7020h
        cmp dh, TOP_ROW
        je .horizontal
        cmp dh, BOTTOM_ROW
        je .horizontal
        cmp dl, LEFT_COLUMN
        je .vertical
        cmp dl, RIGHT_COLUMN
        je .vertical
        jmp .put
.horizontal:
        mov al, 0C4h
        jmp .put
.vertical:
        mov al, 0B3h
.put:
        call put_cell
        inc dl
        cmp dl, RIGHT_COLUMN
        jbe .column
        inc dh
        cmp dh, BOTTOM_ROW
        jbe .row
        mov ax, 70DAh
        mov dx, TOP_ROW * 256 + LEFT_COLUMN
        call put_cell
        mov al, 0BFh
        mov dl, RIGHT_COLUMN
        call put_cell
        mov al, 0D9h
        mov dh, BOTTOM_ROW
        call put_cell
        mov al, 0C0h
        mov dl, LEFT_COLUMN
        call put_cell
        ret

; One row per name: a space, the name padded to 8, two spaces (11 cells).
draw_rows:
        xor cx, cx                  ; CL: list row 0..13
        mov si, entries
.row:
        mov bl, 70h
        cmp cl, [selected]
        jne .colour_set
        mov bl, 07h
.colour_set:
        mov dh, cl
        add dh, TOP_ROW + 1
        mov dl, LEFT_COLUMN + 1
        mov ah, bl
        mov al, ' '
        call put_cell
        push si
        mov ch, 8
.name:
        inc dl
        lodsb
        mov ah, bl
        call put_cell
        dec ch
        jnz .name
        pop si
        mov al, ' '
        inc dl
        call put_cell
        inc dl
        call put_cell
        add si, ENTRY_BYTES
        inc cl
        cmp cl, VISIBLE_ROWS
        jb .row
        ret

; Reads the highlighted font's 4096 bytes and loads all 256 glyphs.
load_selected_font:
        mov al, [selected]
        mov ah, ENTRY_BYTES
        mul ah
        add ax, entries + 8
        mov dx, ax
        mov ax, 3D00h
        int 21h
        jc .done
        mov bx, ax
        mov ah, 3Fh
        mov cx, 4096
        mov dx, font_buffer
        int 21h
        pushf
        mov ah, 3Eh
        int 21h
        popf
        jc .done
        push bp
        mov ax, 1100h
        mov bx, 1000h               ; 16 bytes per glyph, block 0
        mov cx, 256
        xor dx, dx
        mov bp, font_buffer
        int 10h
        pop bp
.done:
        ret

screen_copy:    times 4000 db 0
font_buffer:    times 4096 db 0
                times 512 db 0
stack_top:
resident_end:

install:
        mov ax, 3509h
        int 21h
        mov [old_int9], bx
        mov [old_int9 + 2], es
        mov ax, 2509h
        mov dx, int9
        int 21h
        mov ah, 09h
        mov dx, banner
        int 21h
        mov dx, (resident_end - $$ + 100h + 15) / 16
        mov ax, 3100h
        int 21h

banner: db "Font List available as CTRL-ALT-F", 13, 10, "$"
