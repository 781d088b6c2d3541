; The image side of the DOS back-end, in assembly: start-up, the software
; interrupt call with the program's register set, the tone queue's timer
; handler, and the memory primitives compiled code expects.
;
; All of this lies after KernelEnd and sleeps with the image. Routines called
; from C++ are entered with a 32-bit near call (first argument at [esp+4])
; and return with `o32 ret`; they keep EBX, ESI, EDI, EBP, DS and ES.

        bits    16

        extern  BssStart, BssEnd, InitArrayStart, InitArrayEnd
        extern  ScratchEnd, DataLoadLast, DataLast, DataBytes, DataEnd
        extern  ImageStartParagraphs     ; the end of the installation's code / 16, from the linker script
        extern  ImageInUseEnd, InstallLoad, InstallBytes
        extern  main
        extern  KernelVariables, KernelVariablesEnd, KernelDta
        extern  _Z10EndProgramv          ; EndProgram()

        global  Start, ImageStackBottom, ImageStackTop
        global  InterruptCall
        global  ToneTimer
        global  memcpy, memmove, memset, memcmp

        extern  ToneRing, ToneHead, ToneCount, ToneLeft, ToneSilent
        extern  ToneSubtick, ToneTimerFast, ToneOldTimer, ToneSilentLimit

; The image's stack: the deepest chain the compiler's frame sizes allow
; (the build works it out and prints it: stack_depth.cmake), plus room for
; the BIOS or DOS function called at that depth and for the hardware
; interrupts that nest on top of it, the handlers of drivers loaded before
; Mirelap among them. The build fails when less than MIRELAP_STACK_RESERVE
; (512: four of the 128-byte frames DOS gives each hardware interrupt on its
; own stacks) would be left; SELFTEST.COM, on the same start-up, has the
; deepest chain. The measured use is in docs/measurements.md.
IMAGE_STACK_BYTES equ 1600
STACK_PAINT     equ     0A5h            ; never-used stack bytes keep it

section .startup progbits alloc exec write align=1

; Start: the program's first instructions after the jump at 100h.
; In: as DOS starts a .COM (CS = DS = ES = SS = PSP). Out: does not return.
; The processor check comes first and uses only 8086 instructions, so that
; an older processor gets a message instead of a crash. Then the DOS version
; and the size of the DOS block: each refusal writes its message and "Mirelap
; is not loaded." and ends with an exit code of its own (AH=4Ch; DOS 1, which
; has neither that call nor exit codes, gets INT 20h), before anything is
; moved, zeroed or hooked.
EXIT_PROCESSOR  equ     10
EXIT_DOS_VERSION equ    11
EXIT_MEMORY     equ     12
        cpu     8086
Start:
        pushf
        pop     ax
        and     ax, 0FFFh               ; try to clear flags bits 12-15
        push    ax
        popf
        pushf
        pop     ax
        and     ax, 0F000h
        cmp     ax, 0F000h              ; stuck at 1: an 8086 or 80186
        je      .too_old
        mov     ax, 7000h               ; try to set bits 12-14 (IOPL, NT)
        push    ax
        popf
        pushf
        pop     ax
        test    ax, 7000h               ; stuck at 0 in real mode: an 80286
        jnz     .at_least_386
.too_old:
        sti
        mov     dx, too_old_message
        mov     si, EXIT_PROCESSOR
; In: DX = the message, SI = the exit code (AH=09h and 30h leave both).
.refuse:
        mov     ah, 9
        int     21h
        mov     dx, not_loaded_message
        mov     ah, 9
        int     21h
        mov     ah, 30h
        int     21h                     ; AL = 0 on DOS 1
        test    al, al
        jz      .dos_1
        mov     ax, si
        mov     ah, 4Ch
        int     21h
.dos_1: int     20h
        cpu     386
.at_least_386:
        ; The kernel relies on DOS 3.1: the extended error (59h, 5D0Ah), the
        ; critical-error flag before InDOS, a duplicated handle (45h).
        mov     ah, 30h
        int     21h                     ; AL = major, AH = minor (0 on DOS 1)
        xchg    al, ah
        cmp     ax, 030Ah
        mov     dx, old_dos_message
        mov     si, EXIT_DOS_VERSION
        jb      .refuse
        ; DOS loads a .COM into any block that holds its file, but bss, the
        ; stack and the installation's code reach ImageStartEnd: in a smaller
        ; block (a small upper memory block, little low memory left) zeroing
        ; bss would overwrite the next memory control block. PSP:0002 is the
        ; segment past the block.
        mov     ax, [2]
        mov     bx, cs
        sub     ax, bx
        cmp     ax, ImageStartParagraphs
        mov     dx, too_small_message
        mov     si, EXIT_MEMORY
        jb      .refuse
        ; The installation's code, loaded where bss will be, moves above the
        ; image's used part, with interrupts off until the stack is the
        ; image's own: DOS's stack may lie where the code goes.
        cld
        cli
        mov     si, InstallLoad
        mov     di, ImageInUseEnd
        mov     cx, InstallBytes
        rep     movsb
        ; The image's own stack, in its bss; compiled code addresses the
        ; stack through ESP, so its upper half must be 0.
        mov     sp, ImageStackTop
        movzx   esp, sp
        sti
        cld
        ; The initialized data, from its bytes in the file to its place
        ; after the screen buffers (see mirelap.ld): backwards, since the
        ; two may overlap where there are no screen buffers.
        std
        mov     si, DataLoadLast
        mov     di, DataLast
        mov     cx, DataBytes
        rep     movsb
        cld
        ; DOS does not clear memory: bss is zeroed here, on both sides of
        ; the data (the stack with it, which holds nothing yet).
        mov     di, BssStart
        mov     cx, ScratchEnd
        sub     cx, di
        xor     al, al
        rep     stosb
        mov     di, DataEnd
        mov     cx, BssEnd
        sub     cx, di
        rep     stosb
        ; The kernel's variables, in the PSP's command tail, zeroed too, and
        ; the DTA (which DOS left there) moved off them, to the bottom of
        ; the kernel's private stack.
        mov     di, KernelVariables
        mov     cx, KernelVariablesEnd
        sub     cx, di
        rep     stosb
        mov     ah, 1Ah
        mov     dx, KernelDta
        int     21h
        ; The stack, which holds nothing yet, painted: the bytes at its bottom
        ; that keep the paint show how deep it was ever used.
        mov     di, ImageStackBottom
        mov     cx, IMAGE_STACK_BYTES
        mov     al, STACK_PAINT
        rep     stosb
        mov     si, InitArrayStart
.constructor:
        cmp     si, InitArrayEnd
        jae     .constructed
        push    si
        call    dword [si]
        pop     si
        add     si, 4
        jmp     short .constructor
.constructed:
        call    dword main
        call    dword _Z10EndProgramv

too_old_message db 'Mirelap needs an 80386 or later processor.', 13, 10, '$'
old_dos_message db 'Mirelap needs DOS 3.1 or later.', 13, 10, '$'
too_small_message db 'Not enough memory to start Mirelap.', 13, 10, '$'
not_loaded_message db 'Mirelap is not loaded.', 13, 10, '$'

section .text.image_asm progbits alloc exec align=1

; InterruptCall(number, registers): software interrupt `number` with
; every register loaded from the set and stored back, FLAGS included.
; In: [esp+4] = number (byte), [esp+8] = near pointer to the ten words
; FLAGS, AX, BX, CX, DX, SI, DI, BP, DS, ES. Out: the set filled.
; Changes: EAX, ECX, EDX (C's scratch registers); the interrupt number is
; written into the INT instruction below (the jump flushes the prefetch
; queue), which is smaller than a table of 256 stubs. It is written only
; when it differs from the last call's: emulators that translate code throw
; the translation away at every such write, and the menu's key loop calls
; INT 16h and nothing else.
InterruptCall:
        mov     al, [esp+4]
        cmp     [.instruction+1], al
        je      .patched
        mov     [.instruction+1], al
        jmp     short .patched
.patched:
        push    ebx
        push    esi
        push    edi
        push    ebp
        push    ds
        push    es
        mov     bx, [esp+8+16+4]        ; past the return address, 4 registers and 2 segments
        push    bx                      ; the set, found again after the call
        mov     ax, [bx+2]
        mov     cx, [bx+6]
        mov     dx, [bx+8]
        mov     si, [bx+10]
        mov     di, [bx+12]
        mov     bp, [bx+14]
        mov     es, [bx+18]
        push    word [bx+16]
        mov     bx, [bx+4]
        pop     ds
.instruction:
        int     0
        push    bp
        mov     bp, sp
        push    bx
        mov     bx, [bp+2]              ; the set's address, left under BP
        pushf
        pop     word [cs:bx]
        mov     [cs:bx+2], ax
        pop     word [cs:bx+4]
        mov     [cs:bx+6], cx
        mov     [cs:bx+8], dx
        mov     [cs:bx+10], si
        mov     [cs:bx+12], di
        pop     word [cs:bx+14]
        mov     [cs:bx+16], ds
        mov     [cs:bx+18], es
        add     sp, 2
        pop     es
        pop     ds
        pop     ebp
        pop     edi
        pop     esi
        pop     ebx
        cld
        o32 ret

; ToneTimer: the timer interrupt (INT 08h) while tones play.
; In: -. Out: -. Uses: AX, EBX, DS on the interrupted stack: EBX whole, as
; the vector goes back in one doubleword and the image's C++ code keeps
; pointers in 32-bit registers (a changed upper half sends them above the
; segment).
; The timer runs 32 times faster while it is hooked; each of these sub-ticks
; counts down the sounding tone and starts the next one the moment it ends.
; Every 32nd sub-tick goes to the previous handler so the BIOS clock keeps
; its pace; the others are acknowledged here. After ToneSilentLimit
; sub-ticks of silence (two ticks, or one sub-tick once the sleep waits) the
; timer and the vector are put back, at a tick boundary.
ToneTimer:
        push    ax
        push    ebx
        push    ds
        push    cs
        pop     ds
        cmp     word [ToneLeft], 0
        je      .idle
        dec     word [ToneLeft]
        jnz     .tick
.idle:  cmp     byte [ToneCount], 0
        je      .quiet
        movzx   bx, byte [ToneHead]
        shl     bx, 2
        mov     al, 0B6h                ; channel 2, square wave
        out     43h, al
        mov     ax, [ToneRing+bx]
        out     42h, al
        mov     al, ah
        out     42h, al
        in      al, 61h
        or      al, 3                   ; gate and speaker on
        out     61h, al
        mov     ax, [ToneRing+bx+2]
        mov     [ToneLeft], ax
        inc     byte [ToneHead]
        and     byte [ToneHead], 31
        dec     byte [ToneCount]
        mov     word [ToneSilent], 0
        jmp     short .tick
.quiet: in      al, 61h
        and     al, 0FCh
        out     61h, al
        inc     word [ToneSilent]
.tick:  inc     byte [ToneSubtick]
        test    byte [ToneSubtick], 31
        jnz     .acknowledge
        mov     bx, [ToneSilent]
        cmp     bx, [ToneSilentLimit]
        jb      .chain
        mov     al, 36h                 ; channel 0 back to 65536 counts a tick
        out     43h, al
        xor     al, al
        out     40h, al
        out     40h, al
        push    es
        xor     bx, bx
        mov     es, bx
        mov     ebx, [ToneOldTimer]
        mov     [es:8*4], ebx
        pop     es
        mov     byte [ToneTimerFast], 0
.chain: pop     ds
        pop     ebx
        pop     ax
        jmp     far [cs:ToneOldTimer]
.acknowledge:
        mov     al, 20h
        out     20h, al
        pop     ds
        pop     ebx
        pop     ax
        iret

; memcpy, memmove, memset, memcmp: the C library's contracts, for the calls
; the compiler emits on its own. Uses: EAX, ECX, EDX.
memcpy:
memmove:
        push    esi
        push    edi
        mov     di, [esp+12]
        mov     si, [esp+16]
        mov     cx, [esp+20]
        mov     ax, di
        cmp     si, di
        jae     .forward
        add     si, cx                  ; overlapping towards higher addresses: copy from the end
        add     di, cx
        dec     si
        dec     di
        std
        rep     movsb
        cld
        jmp     short .done
.forward:
        rep     movsb
.done:  movzx   eax, ax
        pop     edi
        pop     esi
        o32 ret

memset:
        push    edi
        mov     di, [esp+8]
        mov     al, [esp+12]
        mov     cx, [esp+16]
        mov     dx, di
        rep     stosb
        movzx   eax, dx
        pop     edi
        o32 ret

memcmp:
        push    esi
        push    edi
        mov     si, [esp+12]
        mov     di, [esp+16]
        mov     cx, [esp+20]
        xor     eax, eax
        jcxz    .done
        repe    cmpsb
        je      .done
        movzx   eax, byte [si-1]        ; the bytes compare as unsigned
        movzx   edx, byte [di-1]
        sub     eax, edx
.done:  pop     edi
        pop     esi
        o32 ret

section .bss nobits alloc write align=16
ImageStackBottom:
        resb    IMAGE_STACK_BYTES
ImageStackTop:

section .note.GNU-stack noalloc noexec nowrite progbits
