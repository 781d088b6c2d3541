; EMSFREE: frees expanded memory handle 1 behind its owner's back, so that
; the next wake of a program whose image sleeps there meets a manager that
; refuses the first mapping (the wake must be declined before anything has
; moved, rather than run a missing image).
; Build: nasm -f bin -o EMSFREE.COM emsfree.asm
        org     100h
        mov     ah, 45h
        mov     dx, 1
        int     67h
        mov     ax, 4C00h
        int     21h
