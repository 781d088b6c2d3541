; The resident kernel of MIRELAP.COM.
;
; These bytes, with the PSP, are the only part of the program that stays in
; conventional memory while it sleeps: the interrupt handlers that watch for
; the hot key and answer the installation query, the code that brings the
; image back from expanded memory or the swap file and puts it away again
; (only the chosen store's routines, copied into StoreSlot at installation),
; the private stack, and the variables, which live in the PSP's command
; tail. Everything after KernelEnd is the image.
;
; Conventions of this file: the kernel runs with CS = the program's segment
; (the PSP's); handlers reach their data through CS overrides, because DS
; and ES belong to whatever program was interrupted. Routines called from
; the C++ image are entered with a 32-bit near call (argument at [esp+4])
; and return with `o32 ret`.

        cpu     386
        bits    16

        extern  KernelEnd
        extern  KernelParagraphs        ; KernelEnd / 16, from the linker script
        extern  ImageUsedParagraphs     ; (ImageInUseEnd - KernelEnd) / 16, likewise
        extern  ImageUsedBytes          ; ImageInUseEnd - KernelEnd
        extern  ImageReadBytes, ImageKeptOffset, ImageKeptBytes, ScratchEnd  ; the swap file's parts of it (mirelap.ld)
        extern  Start                   ; the image's start-up code
        extern  StoreSlot               ; the chosen store's routines, copied there at installation
        extern  ImageSwapStampOffset    ; the swap stamp's offset in the image, and so in the swap file

        global  ComEntry
        global  KernelHotScan, KernelHotMask, KernelHotRequired
        global  KernelQueryAX, KernelQueryDX, KernelAnswerAX, KernelAnswerDX
        global  KernelPending, KernelSwapStamp, KernelCommitFunction, ImageSwapStamp
        global  KernelHaltMessage, KernelHaltMessageBytes, KernelHaltAt
        global  KernelInDOS, KernelCurrentPsp, KernelStore, KernelMouseCall, KernelEmsHandle, KernelEmsFrame
        global  KernelSwapHandle, KernelEmsMapCall
        global  KernelResident
        global  KernelSleep, KernelLeave, KernelHooks, KernelHookCount
        global  KernelPortOldKeyboard, KernelPortOldIntercept
        global  KernelLeaving, KernelSavedSp
        global  KernelSavedBreakKey, KernelSavedBreak, KernelSavedCritical
        global  KernelCriticalStub, KernelBreakStub
        global  KernelKeyboardPort, KernelPassIntercept
        global  KernelVariables, KernelVariablesEnd, KernelDta

; These values are the image's too: it takes them from these absolute
; symbols (their addresses are the values), so each is written once.
        global  KernelStoreEms, KernelStoreFile, KernelLeaveInert, KernelLeaveFree
        global  KernelSwapPath, KernelSwapPathEnd, KernelMapList, KernelMapBytes, KernelTransferBytes
STORE_EMS       equ     1
STORE_FILE      equ     2
LEAVE_INERT     equ     1               ; leave residence, the kernel stays in memory
LEAVE_FREE      equ     2               ; leave residence and free the memory
KernelStoreEms  equ     STORE_EMS
KernelStoreFile equ     STORE_FILE
KernelLeaveInert equ    LEAVE_INERT
KernelLeaveFree equ     LEAVE_FREE
; The private stack: the deepest use measured on every back-end
; (tests/e2e/bench/stacks.js; the figures are in docs/measurements.md) and
; about a hundred bytes more for the interrupt handlers of drivers loaded
; before Mirelap, which can run on it during a transfer.
PRIVATE_STACK_BYTES equ 272
SWAP_PATH       equ     5Ch             ; the swap file's name, in the PSP's unused FCB area
; The PSP's command tail, unused once started: the kernel's variables at
; 80h-BFh (.kernel_psp), then 64 bytes for the swap file's vector chunks.
TRANSFER_BUFFER equ     0C0h
TRANSFER_BYTES  equ     64
KernelTransferBytes equ TRANSFER_BYTES
; With expanded memory the FCB area holds no path: the partial page map's
; list (one page: its segment) and the map saved from it, 32 bytes at most.
MAP_LIST        equ     5Ch
MAP_BUFFER      equ     60h
MAP_BYTES       equ     80h - MAP_BUFFER
KernelSwapPath  equ     SWAP_PATH
KernelSwapPathEnd equ   80h             ; the FCB area's end: the name and its zero end before
KernelMapList   equ     MAP_LIST
KernelMapBytes  equ     MAP_BYTES
; The halt's message, in a part of the PSP that DOS only fills when it
; starts a program (3Ch-4Fh): the image writes it there at installation.
; Nothing else of the kernel's lies there, so a DOS or driver writing into
; it could at worst change the message.
HALT_MESSAGE    equ     3Ch
HALT_MESSAGE_BYTES equ  17              ; "TSR Error: HALT", CR, LF
KernelHaltAt    equ     HALT_MESSAGE

section .kernel_entry progbits alloc exec write align=1
; The .COM file starts here at 100h; the start-up code lies in the image.
ComEntry:
        jmp     near Start

section .kernel progbits alloc exec write align=1

; ---------------------------------------------------------------------------
; Data. Everything the handlers need lives in the resident part: the
; variables in the PSP's command tail (zeroed by the start-up), the tables
; here.

section .kernel_psp nobits alloc write align=1

; dos_calls, busy and asleep are read as one doubleword by TryPopUp; asleep,
; pending, critical_ignored and exchanging cleared as one by PopUp.
KernelVariables:
dos_calls       resw    1               ; INT 21h calls in progress (the low byte; a word for the restore)
busy            resb    1               ; nesting of video, disk and absolute disk BIOS/DOS calls
asleep          resb    1               ; 1 while resident and not popped up; 0 for good once inert
KernelPending:
pending         resb    1               ; ticks left to accept a held-back hot key (19: 18 retries)
critical_ignored resb   1               ; 1 once the critical-error stub answered Ignore
exchanging      resb    1               ; 1 once a byte of the foreground may have moved: failures halt
calling_psp     resw    1               ; the outermost counted call: the current PSP,
calling_ss      resw    1               ; and its caller's stack
calling_sp      resw    1
KernelLeaving   resb    1               ; set by the image to leave residence: LEAVE_INERT or LEAVE_FREE
hot_pressed     resb    1               ; 1: the intercept took the hot key, INT 09h serves it
last_scan       resb    1               ; the keyboard's previous byte (E0h: a prefix)
KernelInDOS     resd    1               ; far pointer to the InDOS flag; the critical-error flag is the byte before
KernelCurrentPsp resd   1               ; far pointer to DOS's current PSP, in its swappable data area
KernelEmsHandle resw    1
KernelEmsFrame  resw    1
KernelEmsMapCall resw   1               ; the map's save function (4F00h, 4E00h or 47FFh); restore is one more
KernelSwapHandle resw   1
KernelSwapStamp resw    1               ; the stamp the image wrote into the swap file at the last sleep
KernelSavedSp   resw    1               ; private stack pointer holding the interrupted registers
foreground_sp   resw    1               ; the interrupted program's stack (lss order: offset, segment)
foreground_ss   resw    1
; (The previous vectors of the interrupts the kernel takes over are the
; far pointers of the handlers' own calls and jumps to them: see
; KernelHooks.)
KernelSavedBreakKey resd 1
KernelSavedBreak resd   1
KernelSavedCritical resd 1
KernelVariablesEnd:

section .kernel

; ---------------------------------------------------------------------------
; Interrupt handlers.

; Timer tick (INT 08h).
; In: -. Out: -. Saves: CX. Stack: the interrupted one, 8 bytes beyond the
; chain (a pop-up moves to the private stack). Chains: first, by a call.
; Chains first (the BIOS counts the tick and acknowledges the interrupt
; controller), then counts down a held-back hot key and retries it: 18
; ticks (the press sets 19), and a press still refused then is dropped. The
; ticks count only while asleep: a press taken while awake or on the way
; back to sleep waits, and its 18 ticks start when the program sleeps.
Timer:
        pushf
        call    0:0                     ; the previous handler (the installation sets it)
old_timer       equ     $ - 4
        cmp     byte [cs:pending], 0
        je      .done
        test    byte [cs:asleep], 0FFh
        jz      .try
        dec     byte [cs:pending]
        jz      .done
.try:   call    TryPopUp
.done:  iret

; KeyboardTake: serves a press of the hot key that one of the keyboard
; handlers (in KeyboardSlot, below) took. In: -. Out: IRET. Stack: the
; interrupted one (a pop-up moves to the private stack).
; A press of the hot key never reaches the BIOS, so the interrupted program
; never sees it, asleep, awake or on the way back to sleep: it is held as
; pending and served now, or at the next safe moment once the program
; sleeps.
KeyboardTake:
        mov     byte [cs:pending], 19       ; the try now, then 18 ticks (see Timer)
        call    TryPopUp
        iret

; IsHotKey: whether a byte from the keyboard is a press of the hot key.
; In: AL = the byte. Out: ZF set when it is. Uses: AX.
; A byte after the E0h prefix is a grey or multimedia key (E0h 21h is the
; Calculator key of some keyboards), never the hot key. Nothing is once the
; kernel is leaving residence or inert: the image then sets a required
; state of FFh, which no masked shift state matches.
IsHotKey:
        mov     ah, al
        xchg    ah, [cs:last_scan]
        cmp     ah, 0E0h
        je      .prefixed
        cmp     al, 0
KernelHotScan   equ     $ - 1           ; (the image sets these immediates)
        jne     .done
        push    ds
        push    word 40h
        pop     ds
        mov     al, [17h]               ; the BIOS shift flags
        pop     ds
        and     al, 0
KernelHotMask   equ     $ - 1           ; shift-state bits that are compared
        test    al, 3                   ; either Shift stands for both
        jz      .compare
        or      al, 3
.compare:
        cmp     al, 0
KernelHotRequired equ   $ - 1           ; required state, shifts folded together
.done:  ret
.prefixed:
        test    ah, ah                  ; E0h: not zero, so ZF clear
        ret

; Video BIOS (INT 10h).
; In/Out: those of the video BIOS. Uses: nothing of its own. Stack: the
; caller's, 6 bytes. Chains: always, by a call.
; Counts the call so that no pop-up lands inside the video BIOS. Returns
; with IRET so that the caller's flags (interrupt flag above all) come back.
VideoBios:
        inc     byte [cs:busy]
        pushf
        call    0:0
old_video       equ     $ - 4
        dec     byte [cs:busy]
        iret

; Disk BIOS (INT 13h).
; In/Out: those of the disk BIOS, result flags included. Uses: nothing.
; Stack: the caller's, 8 bytes. Chains: always, by a call.
; The result flags (carry) must reach the caller, hence RETF 2.
DiskBios:
        inc     byte [cs:busy]
        sti
        pushf
        call    0:0
old_disk        equ     $ - 4
        pushf
        dec     byte [cs:busy]
        popf
        retf    2

; Absolute disk read and write (INT 25h, INT 26h).
; In/Out: those of DOS: result in the flags, and one flags word left on the
; caller's stack. Uses: nothing. Stack: the caller's, 8 bytes. Chains:
; always, by a call.
; The previous handler returns with RETF and leaves the flags word we pushed;
; dropping it with LEA (which leaves the flags alone) keeps the caller's own
; word as the one left behind, as DOS would.
AbsoluteRead:
        inc     byte [cs:busy]
        pushf
        call    0:0
old_read        equ     $ - 4
        jmp     short AbsoluteDone
AbsoluteWrite:
        inc     byte [cs:busy]
        pushf
        call    0:0
old_write       equ     $ - 4
AbsoluteDone:
        pushf
        dec     byte [cs:busy]
        popf
        lea     sp, [esp+2]
        retf

; DOS idle call (INT 28h).
; In: -. Out: -. Saves: CX. Stack: the caller's, 8 bytes beyond the chain
; (a pop-up moves to the private stack). Chains: first, by a call.
; DOS calls this while it waits for a key with InDOS at 1: a safe moment
; for DOS functions above 0Ch, so the held-back hot key is accepted here too.
; The chain runs with interrupts on, as DOS calls it: a power manager there
; halts the processor until the next interrupt, which it may do only with
; interrupts on. They are off again for the pop-up's checks.
DosIdle:
        sti
        pushf
        call    0:0
old_idle        equ     $ - 4
        call    TryPopUpIdle
        iret

; Multiplex (INT 2Fh).
; In: AX, DX. Out: AX, DX = the answer for our query. Uses: nothing.
; Stack: none of its own. Chains: by a jump, unless it answers.
; Answers only while asleep; during a pop-up the query goes to the previous
; handler, as if we were not there.
Multiplex:
        test    byte [cs:asleep], 0FFh
        jz      .chain
        ; The query and the answer are these instructions' immediates, which
        ; the image sets.
        cmp     ax, strict word 0
KernelQueryAX   equ     $ - 2
        jne     .chain
        cmp     dx, strict word 0
KernelQueryDX   equ     $ - 2
        jne     .chain
        mov     ax, strict word 0
KernelAnswerAX  equ     $ - 2
        mov     dx, strict word 0
KernelAnswerDX  equ     $ - 2
        iret
.chain: jmp     0:0
old_multiplex   equ     $ - 4

; DOS (INT 21h).
; In/Out: those of DOS, result flags included. Uses: nothing. Stack: the
; caller's, 12 bytes. Chains: by a call; by a jump for the console
; functions (00h-0Ch), the ones that end a program (00h, 31h, 4Ch), EXEC
; (4Bh) and 26h (00h and 26h take the caller's CS for a PSP).
; Counts the calls in progress, so that the kernel knows by itself when the
; foreground is inside DOS: not every DOS keeps InDOS set for the whole of a
; call (FreeDOS clears it at both ends of each). The console functions are
; where DOS waits for keys and calls the idle interrupt, the one place a
; wake inside DOS is allowed, so they are left to InDOS. EXEC goes by a jump
; because a shell may read its own stack at the address DOS saved for the
; child (SvarCOM's batch files failed with "Invalid parameter" behind a
; frame of ours), and the child runs inside it. A program that DOS ends
; inside a counted call (a critical error's Abort, Ctrl-C) never returns
; through here. Its count is known left behind when the next call comes
; from another PSP (the parent, back from EXEC), or from the same stack at
; the same depth or shallower (a shell that DOS restarted at its terminate
; address): the count starts afresh there. Calls nested on another stack
; (DOS's own, an interrupt's) or deeper count on. Interrupts are turned on
; before DOS, which returns the flags pushed here.
DosFunction:
        cmp     ah, 0Ch
        jbe     .jump
        cmp     ah, 26h
        je      .jump
        cmp     ah, 31h
        je      .jump
        cmp     ah, 4Bh
        je      .jump
        cmp     ah, 4Ch
        je      .jump
        push    ds
        push    bx
        push    ax
        lds     bx, [cs:KernelCurrentPsp]
        mov     ax, [bx]
        push    cs
        pop     ds
        mov     bx, ss
        cmp     byte [dos_calls], 0
        je      .outermost
        cmp     ax, [calling_psp]
        jne     .outermost
        cmp     bx, [calling_ss]
        jne     .count
        cmp     sp, [calling_sp]
        jb      .count
.outermost:
        mov     byte [dos_calls], 0
        mov     [calling_psp], ax
        mov     [calling_ss], bx
        mov     [calling_sp], sp
.count: pop     ax
        pop     bx
        pop     ds
        push    word [cs:dos_calls]
        inc     byte [cs:dos_calls]
        sti
        pushf
        call    0:0
old_dos         equ     $ - 4
        pop     word [cs:dos_calls]
        ; The return of the outermost counted call is a safe moment too:
        ; under DOS-heavy work most ticks land inside a call, and the idle
        ; call never comes. The flags DOS returned are kept for the caller.
        pushf
        call    TryPopUp
        popf
        retf    2
.jump:  jmp     far [cs:old_dos]

; Critical error while popped up (INT 24h).
; In: AH bit 3 set when DOS allows Fail. Out: AL = 3 (Fail) where allowed,
; so a missing disk never aborts a program; else AL = 0 (Ignore), since DOS
; would turn that Fail into Abort and end our own PSP in the middle of a
; swap, and critical_ignored set, so the transfer under way halts instead
; of going on with what DOS ignored.
KernelCriticalStub:
        mov     al, 3
        test    ah, 8
        jnz     KernelBreakStub
        mov     [cs:critical_ignored], al       ; not 0
        mov     al, 0
; Ctrl-Break and Ctrl-C while popped up (INT 1Bh, 23h): nothing happens.
KernelBreakStub:
        iret

; ---------------------------------------------------------------------------
; Waking.

; TryPopUp, TryPopUpIdle: pop up when a hot key press is pending and DOS
; and the BIOS may be interrupted; TryPopUpIdle inside the idle call, where
; InDOS may be 1 (the shell waiting for a line in AH=0Ah).
; In: -. Out: -, after the pop-up has slept again, or at once; interrupts
; off. Saves: everything but the flags. Stack: ES, BX, AX and CX on the
; caller's stack. Safe
; means: not popped up, no video or disk call in progress, no DOS call other
; than a console one in progress (the kernel's own count), InDOS at most
; CL, no critical error, no print screen running
; (0050:0000 = 1; the value FFh only says the last one failed), and no
; interrupt in service at either interrupt controller: a handler that
; re-enabled interrupts before its end-of-interrupt (serial, network and
; mouse drivers do) would otherwise keep its line, and every line of lower
; priority (the keyboard, the disks), blocked for the whole activation.
TryPopUpIdle:
        push    cx
        mov     cl, 1
        jmp     short TryPopUpWith
TryPopUp:
        push    cx
        mov     cl, 0
TryPopUpWith:
        cli
        cmp     byte [cs:pending], 0
        je      .no
        ; asleep, and no video, disk or DOS call (other than the console's) in progress
        cmp     dword [cs:dos_calls], 01000000h
        jne     .no
        push    es
        push    bx
        push    ax
        les     bx, [cs:KernelInDOS]
        cmp     [es:bx], cl
        ja      .refused
        cmp     byte [es:bx-1], 0
        jne     .refused
        push    word 50h
        pop     es
        cmp     byte [es:0], 1
        je      .refused
        mov     al, 0Bh                 ; OCW3: the next read gives the in-service register
        out     20h, al
        out     0A0h, al
        in      al, 20h
        mov     ah, al
        in      al, 0A0h
        or      ah, al
        mov     al, 0Ah                 ; and the read register back to the request register
        out     20h, al
        out     0A0h, al
        test    ah, ah
        jz      .safe
.refused:
        pop     ax
        pop     bx
        pop     es
.no:    pop     cx
        ret
.safe:  pop     ax
        pop     bx
        pop     es                      ; on into PopUp

; PopUp: wakes the image over the interrupted program.
; In: interrupts off, from TryPopUp. Out: every register as it was, when
; the image has gone to sleep again, returning for TryPopUp. Stack: 4 bytes
; of the interrupted stack (TryPopUp's CX and return), then the private
; stack.
; The interrupted registers stay on the private stack for the whole
; activation; the image resumes where it called KernelSleep, on its own
; stack, with interrupts on. A swap file that DOS no longer finds by its
; name declines the wake; a failed transfer halts (see Halt).
PopUp:
        mov     [cs:foreground_sp], sp
        mov     [cs:foreground_ss], ss
        push    cs
        pop     ss
        mov     sp, private_stack_top
        pushad
        push    ds
        push    es
        push    fs
        push    gs
        push    cs
        pop     ds
        mov     dword [asleep], 0       ; asleep, pending, critical_ignored, exchanging
        cld
        sti
        ; The stubs before any DOS call: a Ctrl-Break, Ctrl-C or critical
        ; error noticed from here on must not reach the foreground's
        ; handlers, whose memory is about to go.
        call    SwapBreakAndCritical
        ; The BIOS's break flag (0040:0071 bit 7), as the foreground had it:
        ; a Ctrl+Break pressed in the window sets it, and a DOS that reads
        ; the flag itself (FreeDOS) would otherwise act on it once the
        ; program runs again ("^C", its key buffer flushed).
        mov     al, [es:471h]           ; (ES = 0 after the exchange)
        push    ax
        ; The extended error next: every later DOS call overwrites it. It
        ; stays on the private stack as AX=5D0Ah's parameter list (AX, BX,
        ; CX, DX, SI, DI, DS, ES, reserved, computer, PSP), under the sleep's
        ; other values: BREAK, then the foreground's PSP at KernelSavedSp.
        xor     bx, bx
        push    bx                      ; PSP, computer and reserved: 0
        push    bx
        push    bx
        mov     ah, 59h
        int     21h                     ; (it changes DS, ES, SI, DI, BP and DX)
        push    es
        push    ds
        push    di
        push    si
        push    dx
        push    cx
        push    bx
        push    ax
        push    cs
        pop     ds
        ; BREAK off for the activation: with BREAK=ON, DOS would act on a
        ; pending Ctrl-C in any of our calls and echo "^C" over the screen.
        mov     ax, 3300h
        int     21h
        push    dx
        mov     ax, 3301h
        mov     dl, 0
        int     21h
        ; The mouse: a foreground's event handler (and the pointer it may
        ; draw) lies in memory about to hold the image; the driver would
        ; call it at every movement. Off before the first transfer, back at
        ; the end of the sleep: AX=14h with mask 0 gives the previous
        ; handler and mask, kept on the private stack.
        mov     ax, 2                   ; hide the pointer
        call    MouseCall
        mov     ax, 14h
        xor     cx, cx
        call    MouseCall
        push    es
        push    dx
        push    cx
        mov     ah, 51h
        int     21h
        push    bx
        mov     [KernelSavedSp], sp
        mov     ah, 50h
        mov     bx, cs
        int     21h
        call    StoreWake
        ; Back into the image, on its own stack, returning from KernelSleep.
        jmp     ImageResume

; ---------------------------------------------------------------------------
; Sleeping.

; KernelLeave: leaves residence from a pop-up (a fatal error while awake).
; In: from C++, tones already stopped, KernelLeaving set: LEAVE_FREE when
; the program that started Mirelap is the one running and every vector of
; ours is still its own, in which case the image has already put the
; previous vectors into the foreground's table (ImageVectors holds it while
; awake, so the store's sleep puts them in place); else
; LEAVE_INERT. Out: does not return. The interrupted program's memory and
; vectors come back as at every sleep, the store is given up, and the
; kernel frees its memory or stays inert (hot key and answer off).
KernelLeave:
SleepAgain:
        ; A critical error the image's own calls answered with Ignore is no
        ; failure of the transfers to come; from here every failure halts.
        mov     word [critical_ignored], 0100h  ; critical_ignored 0, exchanging 1
        mov     sp, [KernelSavedSp]     ; (SS is CS already)
        call    StoreSleep
.stored:
        test    byte [KernelLeaving], 0FFh
        jz      .foreground
        call    StoreGiveUp
.foreground:
        pop     bx                      ; the foreground's PSP
        mov     ah, 50h
        int     21h
        test    byte [KernelLeaving], LEAVE_FREE
        jz      .mouse
        push    cs
        pop     es
        mov     ah, 49h
        int     21h
.mouse: pop     cx                      ; the foreground's mouse handler and pointer
        pop     dx
        pop     es
        mov     ax, 14h
        call    MouseCall
        mov     ax, 1
        call    MouseCall
        pop     dx                      ; BREAK as the foreground had it
        mov     ax, 3301h
        int     21h
        mov     ax, 5D0Ah               ; the last DOS call: its error stays
        mov     dx, sp
        int     21h
        add     sp, 22
        ; The foreground's INT 23h and 24h only now, after our last DOS call:
        ; a Ctrl-C noticed in one of them must not reach its handler while
        ; our PSP or our swap is current.
        call    SwapBreakAndCritical
        pop     ax                      ; the break flag as at the wake
        mov     [es:471h], al
        cmp     byte [KernelLeaving], 1 ; carry: not leaving (kept to the ADC)
        cli
        pop     gs
        pop     fs
        pop     es
        pop     ds
        popad
        lss     sp, [cs:foreground_sp]
        adc     byte [cs:asleep], 0     ; asleep again, or inert for good
        pop     cx                      ; (TryPopUp's)
        ret

; MouseCall: INT 33h with the registers as given. In/Out: the driver's.
; Without a mouse driver at installation the image puts a RET over the INT.
KernelMouseCall:
MouseCall:
        int     33h
        ret

; ---------------------------------------------------------------------------
; Vectors.

; SwapBreakAndCritical: exchanges INT 1Bh, 23h and 24h with the three kept
; here. At a wake the kernel's stubs go in, so that a disk error, Ctrl-Break
; or Ctrl-C during the swap (or while our PSP is current) can never abort a
; program nor run a handler whose memory is away; at the sleep the
; foreground's come back (the stubs, which the vectors at residence hold
; too, return here). In: DS = CS. Uses: AX, CX, SI, DI, ES.
SwapBreakAndCritical:
        push    0
        pop     es
        mov     si, KernelSavedBreakKey
        mov     di, 1Bh*4
        mov     cx, 2
        cli
        call    ExchangeWords
        mov     di, 23h*4               ; SI: on at KernelSavedBreak
        mov     cl, 4
        call    ExchangeWords
        sti
        ret

; ExchangeWords: swaps CX words between DS:SI and ES:DI, upwards.
; Uses: AX, CX, SI, DI, the flags.
ExchangeWords:
        lodsw
        xchg    ax, [es:di]
        mov     [si-2], ax
        scasw                           ; (only for DI + 2)
        loop    ExchangeWords
        ret

; Halt: a swap failed after installation.
; In: from anywhere in a wake or a sleep, on the private stack. Out: -.
; Before any byte of the foreground has moved (exchanging 0: the swap file
; gone, a manager that refuses the first mapping) the wake is declined: the
; fallback cue, and the sleep's own path puts the PSP, the mouse, BREAK, the
; extended error and the stubs back, asleep again. Once the exchange is under
; way neither program can go on: the message goes through the video BIOS
; (DOS may not be called here, inside the idle call for one) and the machine
; stops with interrupts on, so the BIOS still takes Ctrl+Alt+Del.
Halt:
        test    byte [exchanging], 0FFh
        jnz     .halt
        mov     sp, [KernelSavedSp]
        ; The fallback cue: 1000, 2000 and 3000 Hz, each for one to two
        ; ticks, on timer channel 2 (the tone queue sleeps with the image).
        mov     al, 0B6h
        out     43h, al
        push    40h
        pop     es
        mov     cx, 1
.tone:  mov     ax, 1193                ; 1193182 / 1000
        xor     dx, dx
        div     cx
        out     42h, al
        mov     al, ah
        out     42h, al
        in      al, 61h
        or      al, 3
        out     61h, al
        mov     dl, 2
.ticks: mov     ax, [es:6Ch]
.wait:  cmp     ax, [es:6Ch]
        je      .wait
        dec     dl
        jnz     .ticks
        inc     cx
        cmp     cl, 3
        jbe     .tone
        in      al, 61h
        and     al, 0FCh
        out     61h, al
        jmp     SleepAgain.stored
.halt:  mov     si, HALT_MESSAGE
        mov     cx, HALT_MESSAGE_BYTES
.write: lodsb
        mov     ah, 0Eh
        mov     bx, 7
        int     10h
        loop    .write
        sti
.stop:  hlt
        jmp     short .stop

; The private stack: the interrupted registers and the swap's calls into
; DOS, the expanded memory manager and the hardware interrupts that nest.
; Painted with A5h in the file, so that the deepest use can be read off a
; resident copy (tests/e2e/bench/stacks.js).
; Its bottom is also the image's DTA, at start-up and while awake: the stack
; is used only during a wake's and a sleep's transfers, from its top, and
; then the DTA is the interrupted program's.
        align   2
KernelDta:
private_stack   times PRIVATE_STACK_BYTES db 0A5h
private_stack_top:

; ---------------------------------------------------------------------------
; The keyboard. Where the BIOS's INT 09h handler calls the keyboard
; intercept (INT 15h AH=4Fh) the hot key is watched there; otherwise INT 09h
; reads the port itself. Both pairs of handlers are linked to run at
; KeyboardSlot, at the end of the kernel, and the installation copies the
; one the BIOS calls for there, so the other never stays resident; it also
; points the hook table's INT 09h and 15h entries at the chosen pair.
;
; The intercept (.keyboard_intercept): Keyboard (INT 09h) and Intercept
; (INT 15h). Reading port 60h in INT 09h as well would take the byte from
; the BIOS on keyboard controllers that give each byte to its first reader
; (QEMU's).
section .keyboard_intercept progbits alloc exec write align=1

; Keyboard (INT 09h) with the intercept.
; In: -. Out: -. Stack: the interrupted one, 6 bytes beyond the chain.
; Chains: first, by a call: the BIOS has acknowledged the interrupt when it
; returns, so the press Intercept marked is served then.
Keyboard:
        pushf
        call    0:0
old_keyboard    equ     $ - 4
        shr     byte [cs:hot_pressed], 1
        jc      KeyboardTake
        iret

; Keyboard intercept (INT 15h), called by the BIOS's INT 09h handler.
; In: AH = 4Fh, AL = the byte from the keyboard, carry set. Out: carry
; clear for the hot key (the BIOS drops it). Saves: AX. Stack: the
; caller's, 4 bytes. Chains: by a jump, unless the press is the hot key.
; The BIOS has not acknowledged the interrupt yet: too early for a pop-up,
; so the press is only marked for the INT 09h handler. Other functions of
; INT 15h go straight on.
Intercept:
        cmp     ah, 4Fh
        jne     .pass
        push    ax
        call    IsHotKey
        pop     ax
        jne     .pass
        inc     byte [cs:hot_pressed]   ; 0 to 1: Keyboard takes it back to 0
        retf    2                       ; carry clear: the last compare was equal
.pass:  jmp     0:0
old_intercept   equ     $ - 4

; The port (.keyboard_port): KernelKeyboardPort (INT 09h) and
; KernelPassIntercept (INT 15h, hooked all the same so that the hook table
; is one list, only passing every call on).
section .keyboard_port progbits alloc exec write align=1

; Keyboard (INT 09h) without the intercept (XT-class BIOSes).
; In: -. Out: -. Saves: AX. Stack: the interrupted one, 2 bytes. Chains: by
; a jump, unless the press is the hot key: then the interrupt controller
; gets its end-of-interrupt here and the BIOS is never called.
KernelKeyboardPort:
        push    ax
        in      al, 60h
        call    IsHotKey
        jne     .chain
        mov     al, 20h                 ; end of interrupt: the press is ours
        out     20h, al
        pop     ax
        jmp     KeyboardTake
.chain: pop     ax
        jmp     0:0
port_old_keyboard equ   $ - 4
KernelPortOldKeyboard equ port_old_keyboard
KernelPassIntercept:
        jmp     0:0
port_old_intercept equ  $ - 4
KernelPortOldIntercept equ port_old_intercept

; ---------------------------------------------------------------------------
; The stores. Each store's routines are linked to run at StoreSlot, at the
; end of the kernel, and the installation copies the chosen store's there:
; the other's never stay resident. Each set opens with the same three
; entries.
;
; StoreWake: the vectors, then the image's used part, exchanged with the
; store (the interrupted program's memory goes into the store, the image
; comes out of it). StoreSleep: the same in the other order, the image
; first. StoreGiveUp: gives the store back to the system (at an unload).
; In: DS = CS, our PSP current, on the private stack. Uses: every general
; register but SP, and ES. A failure halts (see Halt).
StoreWake       equ     StoreSlot
StoreSleep      equ     StoreSlot + 2
StoreGiveUp     equ     StoreSlot + 4

; Expanded memory.
section .store_ems progbits alloc exec write align=1
        jmp     short EmsWake
        jmp     short EmsSleep
        mov     ah, 45h                 ; the handle's pages back to the manager
        mov     dx, [KernelEmsHandle]
        int     67h
        ret
EmsWake:
        call    EmsSaveMap
        call    EmsExchangeVectors
        call    EmsExchangeImage
        jmp     short EmsRestoreMap
EmsSleep:
        call    EmsSaveMap
        call    EmsExchangeImage
        call    EmsExchangeVectors
        jmp     short EmsRestoreMap

; EmsCall: INT 67h, halting on any error of the manager. In/Out: its own.
EmsCall:
        int     67h
        test    ah, ah
        jnz     Halt
        ret

; EmsSaveMap, EmsRestoreMap: save and restore the page mapping of whoever
; was using the page frame, around every use of ours. KernelEmsMapCall is
; the save function the manager offers, chosen at installation: 4F00h, the
; partial map of physical page 0 alone (list at MAP_LIST, map kept at
; MAP_BUFFER), else 4E00h, the whole map at MAP_BUFFER, else 47h (AL=FFh,
; which 47h ignores), which needs one of the manager's save areas, of which
; some managers have few. The restore is the next function: 4F01h, 4E01h,
; 4800h (all read the map from DS:SI, 47h and 48h the handle from DX).
; EmsHandleCall: INT 67h with AH (and AL, BX) as given and DX = our handle.
; In: DS = CS. Uses: AX, DX, SI, DI, ES. A manager error halts.
EmsSaveMap:
        push    cs
        pop     es
        mov     ax, [KernelEmsMapCall]
        mov     si, MAP_LIST
        mov     di, MAP_BUFFER
        jmp     short EmsHandleCall
EmsRestoreMap:
        mov     ax, [KernelEmsMapCall]
        inc     ax
        mov     si, MAP_BUFFER
EmsHandleCall:
        mov     dx, [KernelEmsHandle]
        jmp     EmsCall

; EmsExchangeVectors: the vector table against the image's vector slot in
; logical page 0. In: DS = CS. Uses: AX, BX, CX, DX, SI, DI, ES.
; Interrupts are off for the exchange: a vector half written is no vector.
EmsExchangeVectors:
        mov     ax, 4400h
        xor     bx, bx
        call    EmsHandleCall
        mov     byte [exchanging], 1
        mov     es, [KernelEmsFrame]
        xor     di, di                  ; the slot opens the image
        push    ds
        xor     si, si
        mov     ds, si
        mov     cx, 512
        cli
        call    ExchangeWords
        sti
        pop     ds
        ret

; EmsExchangeImage: the image's used part against the handle's pages, 16 KB
; at a time through physical page 0. In: DS = CS. Uses: AX, BX, CX, DX, SI,
; DI, BP, ES.
; The used part (ImageUsedParagraphs: the vector slot, code, data and stack,
; to ImageInUseEnd) is all the image ever touches; the growth above it holds
; nothing of ours, so the foreground's memory there stays where it is.
EmsExchangeImage:
        mov     bp, ImageUsedParagraphs
        xor     bx, bx                  ; logical page
.page:  mov     ax, 4400h
        call    EmsHandleCall
        mov     cx, bp
        cmp     cx, 1024
        jbe     .last
        mov     cx, 1024
.last:  sub     bp, cx
        shl     cx, 3                   ; words
        mov     es, [KernelEmsFrame]
        xor     di, di
        push    ds
        mov     ax, bx
        shl     ax, 10
        add     ax, KernelParagraphs
        mov     si, cs
        add     ax, si
        mov     ds, ax
        xor     si, si
        call    ExchangeWords
        pop     ds
        inc     bx
        test    bp, bp
        jnz     .page
        ret

; The swap file.
section .store_file progbits alloc exec write align=1
        jmp     short FileWake
        jmp     short FileSleep
        mov     ah, 3Eh                 ; closed and deleted
        mov     bx, [KernelSwapHandle]
        int     21h
        mov     ah, 41h
        mov     dx, SWAP_PATH
        int     21h
        ret
; At a wake the swap file must still be there by its name, and be the file
; the last sleep wrote: the stamp the image carries (a new one at every
; sleep, kept in the kernel too) must read back from it. A disk changed in
; the drive, or taken out, fails one or the other before any byte of the
; foreground has moved. The open handle
; alone would not tell us that it was deleted, and on a FAT disk it would
; then read and write clusters that are free or another file's. The file
; can only go while the interrupted program runs, that is while we sleep;
; from here to the next sleep only the image runs, and it never touches the
; file, so this one look at every wake covers the sleep too. AX=4300h leaves
; the foreground's DTA alone and finds a hidden file; not found (or a
; critical error) declines the wake, since nothing has moved yet. The
; vectors go first, as with expanded memory: a later driver's handler must
; not run on (and change its memory) after that memory went to the file,
; nor a write-behind cache loaded after us keep the write.
FileWake:
        mov     ax, 4300h
        mov     dx, SWAP_PATH
        call    DosCall
        mov     dx, ImageSwapStampOffset
        call    FileSeekLow
        mov     ah, 3Fh                 ; a chunk from the stamp on
        call    FileExchangeVectors.transfer
        mov     ax, [KernelSwapStamp]
        cmp     ax, [TRANSFER_BUFFER]
        jne     DosCall.halt
        call    FileExchangeVectors
        mov     ah, 40h                 ; the interrupted program's memory to the second half
        call    SecondHalf
        mov     ah, 3Fh                 ; the image from the first half, up to its screen buffers
        xor     dx, dx                  ; (SI = KernelEnd still)
        mov     di, ImageReadBytes
        call    TransferAt
        mov     ah, 3Fh                 ; and its kept part
        jmp     short FirstHalfKept
FileSleep:
        mov     ah, 40h                 ; the image's kept part to the first half
        call    FirstHalfKept
        mov     ah, 3Fh                 ; the interrupted program's memory back
        call    SecondHalf
        call    FileExchangeVectors
        ; Nothing of ours may stay in DOS's buffers while the program runs:
        ; the user may change the disk, and DOS would write those buffers
        ; onto the next disk in the drive at our next call. A failed commit
        ; changes nothing that is in place now, so it does not halt. BX is
        ; the handle still (DosCall's).
        mov     ah, 68h                 ; commit; the image writes 0Dh (flush
KernelCommitFunction equ $ - 1          ; every buffer) here before DOS 3.3
        int     21h
        ret

; The swap file (twice the image's size, from the installation) holds two
; halves of ImageUsedBytes at its start. The first holds the image's used
; part as it lies in memory from KernelEnd: a wake reads it up
; to the screen buffers, which hold nothing from one activation to the next,
; and then its kept part (data, stack and variables, from ScratchEnd),
; which is all a sleep writes back. The second holds the interrupted
; program's memory under the whole used part.
; FirstHalfKept: the kept part; SecondHalf: the second half; TransferAt: DI
; bytes at DS:SI, at offset DX of the file. In: AH = 3Fh (read) or 40h
; (write), DS = CS. Uses: AX, BX, CX, DX, SI, DI. Each is one transfer: the
; image lies in the program's segment, below FF00h.
SecondHalf:
        mov     dx, ImageUsedBytes
        mov     si, KernelEnd
        mov     di, dx
        jmp     short TransferAt
FirstHalfKept:
        mov     dx, ImageKeptOffset
        mov     si, ScratchEnd
        mov     di, ImageKeptBytes
TransferAt:
        push    ax
        call    FileSeekLow
        pop     ax
        mov     cx, di
        mov     dx, si
; FileCall: reads or writes CX bytes at DS:DX. A short transfer halts.
FileCall:
        call    DosCall
        cmp     ax, cx
        jne     DosCall.halt
        ret

; FileSeekLow: absolute seek of the swap file to DX (both halves lie below
; 64 KB). In: DS = CS. Uses: AX, BX, CX, DX. A failure halts.
; DosCall: INT 21h with the registers as given, BX = the swap file's handle
; and DS = CS. In/Out: those of the function. A failure (carry, or a
; critical error answered with Ignore) halts.
FileSeekLow:
        xor     cx, cx
        mov     ax, 4200h
DosCall:
        mov     bx, [KernelSwapHandle]
        int     21h
        jc      .halt
        test    byte [critical_ignored], 0FFh
        jnz     .halt
        ret
.halt:  jmp     Halt

; FileExchangeVectors: the vector table against the image's vector slot at
; the start of the swap file, 32 bytes at a time through the PSP's command
; tail: read a chunk, exchange it with the table (interrupts off), write it
; back. In: DS = CS. Uses: AX, BX, CX, DX, SI, DI, ES.
FileExchangeVectors:
        xor     di, di                  ; the chunk's offset in the table and in the file
        mov     es, di                  ; the vector table
        mov     dx, di
        call    FileSeekLow
        ; Each chunk's write leaves the file at the next chunk.
.chunk: mov     ah, 3Fh
        call    .transfer
        mov     [exchanging], al        ; (the bytes read: not 0)
        mov     si, dx                  ; the chunk, as read (DOS keeps CX and DX)
        shr     cx, 1                   ; words
        cli
        call    ExchangeWords
        sti
        lea     dx, [di-TRANSFER_BYTES]
        call    FileSeekLow
        mov     ah, 40h
        call    .transfer
        cmp     di, 400h
        jb      .chunk
        ret
.transfer:
        mov     cx, TRANSFER_BYTES
        mov     dx, TRANSFER_BUFFER
        jmp     short FileCall

; ---------------------------------------------------------------------------
; The first sleep. This part lies in the image (after KernelEnd): it runs
; once, from memory that only needs to be copied out, not exchanged, so its
; bytes need not stay resident.

section .text.kernel_first_sleep progbits alloc exec align=1

; KernelSleep: puts the image away and lets the interrupted program go on.
; In: from C++, `Registers` answer already copied. Out: returns (o32) when
; the hot key has been accepted and the image is back (ImageResume).
; Changes: nothing the C++ code keeps (EBX, ESI, EDI, EBP are saved on the
; image's stack, which sleeps with the image). The first call makes the
; program resident with INT 21h AH=31h.
KernelSleep:
        push    ebx
        push    esi
        push    edi
        push    ebp
        mov     [image_sp], sp
        test    byte [KernelResident], 0FFh
        jz      FirstSleep
        jmp     SleepAgain

; ImageResume: the end of a wake, once the store has given the image back.
; In: DS = CS, on the private stack. Out: returns from KernelSleep, on the
; image's stack, with interrupts on.
ImageResume:
        cli
        movzx   esp, word [image_sp]
        sti
        push    cs
        pop     es
        cld
        pop     ebp
        pop     edi
        pop     esi
        pop     ebx
        o32 ret

; FirstSleep: stores the image and keeps only the PSP and the kernel.
; In: from KernelSleep, the image's registers and stack pointer kept, DS =
; ES = CS. Out: does not return (INT 21h AH=31h, exit code 0).
; The image is copied to the store as it stands, with its stack: the next
; wake resumes it from KernelSleep. A failure halts (before residence).
FirstSleep:
        mov     byte [KernelResident], 1
        mov     word [critical_ignored], 0100h  ; every failure from here halts
        cmp     byte [KernelStore], STORE_EMS
        jne     .file
        call    EmsSaveMap
        ; The image area to the handle's pages, 16 KB at a time through
        ; physical page 0 (as EmsExchangeImage, but copying), its used part.
        mov     bp, ImageUsedParagraphs
        xor     bx, bx                  ; logical page
.page:  mov     ax, 4400h
        call    EmsHandleCall
        mov     cx, bp
        cmp     cx, 1024
        jbe     .last
        mov     cx, 1024
.last:  sub     bp, cx
        shl     cx, 3                   ; words
        mov     es, [KernelEmsFrame]
        xor     di, di
        push    ds
        mov     ax, bx
        shl     ax, 10
        add     ax, KernelParagraphs
        mov     si, cs
        add     ax, si
        mov     ds, ax
        xor     si, si
        rep     movsw
        pop     ds
        inc     bx
        test    bp, bp
        jnz     .page
        call    EmsRestoreMap
        jmp     short .resident
.file:  mov     ah, 40h                 ; the whole used part, this once
        xor     dx, dx
        mov     si, KernelEnd
        mov     di, ImageUsedBytes
        call    TransferAt
.resident:
        mov     byte [asleep], 1
        mov     ax, 3100h
        mov     dx, KernelParagraphs
        int     21h

; The image's part of the kernel's data: what only the image reads, and
; what sleeps with it.
section .data.kernel_image progbits alloc write align=1
KernelResident  db      0               ; 1 once the first sleep has gone resident
KernelStore     db      0               ; STORE_EMS or STORE_FILE: which routines StoreSlot holds
image_sp        dw      0               ; the image's stack pointer while it sleeps
KernelHaltMessage db    'TSR Error: HALT', 13, 10   ; copied to HALT_MESSAGE
KernelHaltMessageBytes equ $ - KernelHaltMessage
%if KernelHaltMessageBytes != HALT_MESSAGE_BYTES
%error the halt message must fill HALT_MESSAGE_BYTES
%endif
; The swap file's stamp as the image wrote it at its last sleep: the wake
; reads it back from the file (at ImageSwapStampOffset) and compares it
; with KernelSwapStamp. Its own section opens the image's kept part
; (mirelap.ld).
section .data.swap_stamp progbits alloc write align=1
ImageSwapStamp  dw      0
section .data.kernel_image
; The vectors the kernel takes over: number, handler, and where the
; previous vector is kept: the far pointer of the handler's own call or
; jump to it (a far call or jump with an immediate pointer is as long as one
; through memory, so the pointers take no variable of their own). The
; installation writes each there and hooks the vector; the unload puts them
; back. The keyboard's entries name the intercept's pair; where the port's
; pair is copied instead, the installation names its handlers and pointers.
%macro hook 3
        db      %1
        dw      %2
        dw      %3
%endmacro
HOOK_ENTRY_BYTES equ 5
KernelHooks:
        hook    08h, Timer, old_timer
        hook    09h, Keyboard, old_keyboard
        hook    10h, VideoBios, old_video
        hook    13h, DiskBios, old_disk
        hook    25h, AbsoluteRead, old_read
        hook    26h, AbsoluteWrite, old_write
        hook    28h, DosIdle, old_idle
        hook    2Fh, Multiplex, old_multiplex
        hook    15h, Intercept, old_intercept
        hook    21h, DosFunction, old_dos
HOOK_COUNT      equ     ($ - KernelHooks) / HOOK_ENTRY_BYTES
KernelHookCount equ     HOOK_COUNT

section .note.GNU-stack noalloc noexec nowrite progbits
