; DOSWORK R       stays resident as a witness in front of DOS and the disk BIOS
; DOSWORK ticks   works inside DOS
; Disk-heavy work inside DOS, as a copy or a compiler does it: for ticks
; timer ticks (decimal) it writes 4 KB and reads 1-byte pieces of the file
; DOSWORK.DAT through INT 21h 40h and 3Fh without a pause, then rests
; outside DOS until Q is pressed; a Q waiting in the BIOS's buffer at a tick
; of the work ends it at once. The witness, loaded before Mirelap (so
; that it sits between Mirelap's own handlers and DOS or the BIOS), counts the
; DOS calls in progress at 0040:00F0 and the disk BIOS calls (INT 13h) in
; progress at 0040:00F1 (the BIOS's intra-application area, outside every
; program's memory), with interrupts off at both ends: read while a window
; is open, they tell whether the wake came inside a DOS or disk BIOS call.
; Row 1 shows "WORK nnnnn" while working, "REST nnnnn" after.
%include "probe.inc"
        call ParseArguments
        cmp byte [ArgumentCount], 1
        jb ExitProbe
        mov si, [ArgumentTable]
        call ParseDecimal
        mov bx, ax
        mov [WorkTicks], bx
        mov si, [ArgumentTable]
        mov al, [si]
        or al, 20h
        cmp al, 'r'
        jne .work_mode
        mov al, 21h
        mov dx, Witness
        mov di, ToDos
        call TakeVector
        mov al, 13h
        mov dx, DiskWitness
        mov di, ToDisk
        call TakeVector
        push word 40h
        pop fs
        mov word [fs:0F0h], 0
        mov dx, WitnessEnd
        add dx, 15
        shr dx, 4
        mov ax, 3100h
        int 21h
.work_mode:
        mov ah, 3Ch
        xor cx, cx
        mov dx, WorkName
        int 21h
        jc ExitProbe
        mov [Handle], ax
        push word 40h
        pop fs
        mov byte [fs:0F0h], 0
.work:  call CountTick
        mov ax, [Count]
        cmp ax, [WorkTicks]
        jae .rest
        test byte [Stop], 1
        jnz .quit
        mov ax, 4200h
        xor cx, cx
        xor dx, dx
        call InsideDos
        mov ah, 40h
        mov cx, 4096
        mov dx, Buffer
        call InsideDos
        mov ax, 4200h
        xor cx, cx
        xor dx, dx
        call InsideDos
        mov si, 16
.byte:  mov ah, 3Fh
        mov cx, 1
        mov dx, Buffer
        call InsideDos
        dec si
        jnz .byte
        jmp .work
.rest:  mov dword [Status], 'REST'
.idle:  call CountTick
        call ReadQuitKey
        jne .idle
.quit:  mov ah, 3Eh
        mov bx, [Handle]
        int 21h
        jmp ExitProbe

; Witness: in front of DOS. In/Out: DOS's. Counts the calls in progress at
; 0040:00F0 with interrupts off at both ends (DOS turns them on inside and
; returns the flags pushed here, with interrupts off; STI takes effect only
; after the return). A count, since the resident copy's own calls at a wake
; pass here too.
Witness:
        test ah, ah                     ; the calls that end a program or run
        jz .jump                        ; one are no work of their own
        cmp ah, 26h
        je .jump
        cmp ah, 31h
        je .jump
        cmp ah, 4Bh
        je .jump
        cmp ah, 4Ch
        je .jump
        cli
        push ds
        push word 40h
        pop ds
        inc byte [0F0h]
        pop ds
        pushf
        call far [cs:ToDos]
        push ds
        pushf
        push word 40h
        pop ds
        dec byte [0F0h]
        popf
        pop ds
        sti
        retf 2
.jump:  jmp far [cs:ToDos]

; DiskWitness: in front of the disk BIOS. In/Out: the BIOS's, its result
; flags included (hence RETF 2). Counts the calls in progress at 0040:00F1,
; as Witness does.
DiskWitness:
        cli
        push ds
        push word 40h
        pop ds
        inc byte [0F1h]
        pop ds
        pushf
        call far [cs:ToDisk]
        push ds
        pushf
        push word 40h
        pop ds
        dec byte [0F1h]
        popf
        pop ds
        sti
        retf 2

ToDos   dd 0
ToDisk  dd 0
WitnessEnd:

; InsideDos: INT 21h with the registers given and BX = the file.
InsideDos:
        mov bx, [Handle]
        int 21h
        ret

; CountTick: counts a timer tick when the BIOS count has moved, shows
; row 1, and sets Stop when a Q waits in the BIOS's buffer (taken from it).
; Modf: AX, BX, CX, DX, DI
CountTick:
        mov ax, [fs:6Ch]
        cmp ax, [LastTick]
        je .done
        mov [LastTick], ax
        inc word [Count]
        call ShowStatus
        mov ah, 01h
        int 16h
        jz .done
        or al, 20h
        cmp al, 'q'
        jne .done
        mov ah, 00h
        int 16h
        mov byte [Stop], 1
.done:  ret

; ShowStatus: row 1 of the screen in attribute 1Fh.
; Modf: AX, BX, CX, DX, DI
ShowStatus:
        push si
        mov si, Status
        mov di, Status + 5
        mov ax, [Count]
        call ShowStatusLine
        pop si
        ret

WorkName  db 'DOSWORK.DAT', 0
Handle    dw 0
WorkTicks dw 0
LastTick  dw 0
Count     dw 0
Stop      db 0
Status    db "WORK 00000"
          times 80 - ($ - Status) db ' '
Buffer    times 4096 db 'w'
