; JAM handle stamp stamp-offset chunk-bytes
; Makes the resident copy's next swap fail in the middle of an exchange, as
; a disk that turned write-protected would: writes a copy of the vector
; table's first kilobyte to JAM.DAT, and at stamp-offset the resident copy's
; swap stamp (the word at `stamp` in its segment, and the bytes after it up
; to chunk-bytes: the wake reads a whole vector chunk there), so that the
; wake takes the file for its own; opens that file read-only, and puts it
; under the resident copy's swap-file handle (its number is the word at
; `handle`, in the segment the INT 2Fh vector points at), then stays
; resident so the file stays open. At the next wake the kernel still finds
; its swap file by name, reads its stamp back, reads the first vector chunk
; (this copy, so the vectors stay sound), exchanges it, and its write back
; is refused. The four numbers are hexadecimal.
%include "probe.inc"
        call ParseArguments
        cmp byte [ArgumentCount], 4
        jb ExitProbe
        mov si, [ArgumentTable]
        call ParseHex
        mov [HandleOffset], ax
        mov si, [ArgumentTable + 2]
        call ParseHex
        mov [StampSymbol], ax
        mov si, [ArgumentTable + 4]
        call ParseHex
        mov [StampOffset], ax
        mov si, [ArgumentTable + 6]
        call ParseHex
        mov [ChunkBytes], ax
        mov ah, 3Ch
        xor cx, cx
        mov dx, JamName
        int 21h
        jc ExitProbe
        mov bx, ax
        push ds
        xor dx, dx
        mov ds, dx
        mov cx, 1024
        mov ah, 40h
        int 21h
        pop ds
        mov ax, 4200h
        xor cx, cx
        mov dx, [StampOffset]
        int 21h
        push ds
        xor dx, dx
        mov ds, dx
        mov ds, [2Fh*4+2]
        mov dx, [cs:StampSymbol]
        mov cx, [cs:ChunkBytes]         ; the wake reads a whole chunk there
        mov ah, 40h
        int 21h
        pop ds
        mov ah, 3Eh
        int 21h
        mov ax, 3D00h
        mov dx, JamName
        int 21h
        jc ExitProbe
        ; Our system file number for that handle, from our handle table.
        les di, [34h]
        add di, ax
        mov dl, [es:di]
        ; The resident copy's handle table entry for its swap file.
        xor ax, ax
        mov es, ax
        mov es, [es:2Fh*4+2]
        mov bx, [HandleOffset]
        mov bx, [es:bx]
        les di, [es:34h]
        mov [es:di+bx], dl
        mov dx, ResidentEnd
        add dx, 15
        shr dx, 4
        mov ax, 3100h
        int 21h

HandleOffset dw 0
StampSymbol  dw 0
StampOffset  dw 0
ChunkBytes   dw 0
JamName      db 'JAM.DAT', 0
ResidentEnd:
