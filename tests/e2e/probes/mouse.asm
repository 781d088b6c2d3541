; MOUSE report
; A mouse-aware program: installs an event handler for mouse movement
; (INT 33h AX=0Ch, mask 1) that counts the calls in the probe's own memory.
; Row 1 shows "MOVES nnnnn"; Q takes the handler away and writes
; "MOVES=nnnnn" to report. Without a mouse driver it writes "NO MOUSE".
%include "probe.inc"
        call ParseArguments
        cmp byte [ArgumentCount], 1
        jb ExitProbe
        xor ax, ax
        int 33h
        cmp ax, 0FFFFh
        je .present
        mov si, NoMouse
        mov di, Report
        call PutString
        jmp .report
.present:
        mov ax, 0Ch
        mov cx, 1
        mov dx, Moved
        int 33h
.loop:  call ShowStatus
        call ReadQuitKey
        jne .loop
        mov ax, 0Ch
        xor cx, cx
        int 33h
        mov di, Report
        mov si, Status
        mov cx, 5
        rep movsb
        mov al, '='
        stosb
        mov si, Status + 6
        mov cx, 5
        rep movsb
.report:
        mov bx, [ArgumentTable]
        FINISH_REPORT bx

; Moved: the mouse driver's event handler (far). Counts the call.
Moved:
        inc word [cs:Moves]
        retf

; ShowStatus: row 1 of the screen in attribute 1Fh.
; Modf: AX, BX, CX, DX, SI, DI
ShowStatus:
        mov si, Status
        mov di, Status + 6
        mov ax, [Moves]
        jmp ShowStatusLine

Moves   dw 0
NoMouse db 'NO MOUSE', 0
Status  db "MOVES 00000"
        times 80 - ($ - Status) db ' '
Report  times 16 db 0
