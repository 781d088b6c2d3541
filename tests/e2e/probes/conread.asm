; CONREAD outfile
; A foreground program that reads the keyboard through DOS, as a simple
; console program does: BREAK ON, then DOS function 01h (a key with echo,
; where DOS acts on Ctrl+C and Ctrl+Break) until Enter. It clears the BIOS's
; break flag (0040:0071 bit 7) at its start and writes "READY>"; its INT 23h
; handler counts the Ctrl+C that DOS acts on and lets the program go on
; (IRET: DOS repeats the call), its INT 1Bh handler counts the BIOS's
; Ctrl+Break calls and chains. At Enter it writes one line:
;   TEXT=<the bytes read> INT23=n INT1B=n BREAK=b FLAG=f
; bytes 20h-7Eh as they are, others as <hh>; n decimal; b the BREAK state
; (AX=3300h) then, f bit 7 of 0040:0071 then (0 or 1). BREAK and INT 1Bh
; are put back as they were and the break flag cleared again before it ends,
; so that each run leaves the machine as it found it.
%include "probe.inc"
        call ParseArguments
        cmp byte [ArgumentCount], 1
        jb ExitProbe
        mov ax, 3300h
        int 21h
        mov [OldBreak], dl
        mov ax, 3301h
        mov dl, 1
        int 21h
        mov ax, 351Bh
        int 21h
        mov [Old1B], bx
        mov [Old1B + 2], es
        push ds
        pop es
        mov ax, 251Bh
        mov dx, Break1B
        int 21h
        mov ax, 2523h
        mov dx, Break23
        int 21h
        push ds
        push word 40h
        pop ds
        and byte [71h], 7Fh
        pop ds
        mov ah, 09h
        mov dx, ReadyText
        int 21h

        mov di, Text
.read:  mov ah, 01h
        int 21h
        cmp al, 0Dh
        je .done
        cmp di, TextEnd
        jae .read
        stosb
        jmp .read

.done:  mov [TextLength], di
        mov di, Report
        mov si, TextLabel
        call PutString
        mov si, Text
.byte:  cmp si, [TextLength]
        jae .counts
        lodsb
        cmp al, 20h
        jb .hex
        cmp al, 7Eh
        ja .hex
        stosb
        jmp .byte
.hex:   mov byte [di], '<'
        inc di
        call PutHex2
        mov byte [di], '>'
        inc di
        jmp .byte
.counts:
        mov si, Int23Label
        call PutString
        mov ax, [Int23Count]
        call PutDecimal
        mov si, Int1BLabel
        call PutString
        mov ax, [Int1BCount]
        call PutDecimal
        mov si, BreakLabel
        call PutString
        mov ax, 3300h
        int 21h
        mov al, dl
        add al, '0'
        stosb
        mov si, FlagLabel
        call PutString
        push ds
        push word 40h
        pop ds
        mov al, [71h]
        pop ds
        shr al, 7
        add al, '0'
        stosb
        push ds
        push word 40h
        pop ds
        and byte [71h], 7Fh
        pop ds
        push di
        mov ax, 3301h
        mov dl, [OldBreak]
        int 21h
        push ds
        mov ax, 251Bh
        lds dx, [Old1B]
        int 21h
        pop ds
        pop di
        FINISH_REPORT [ArgumentTable]

Break23:
        inc word [cs:Int23Count]
        iret

Break1B:
        inc word [cs:Int1BCount]
        jmp far [cs:Old1B]

ReadyText  db 13, 10, "READY>$"
TextLabel  db "TEXT=", 0
Int23Label db " INT23=", 0
Int1BLabel db " INT1B=", 0
BreakLabel db " BREAK=", 0
FlagLabel  db " FLAG=", 0
OldBreak   db 0
Old1B      dd 0
Int23Count dw 0
Int1BCount dw 0
TextLength dw 0
Text       times 120 db 0
TextEnd:
Report:
