/* MIRELAP.COM: one 64 KB segment from the PSP, the file loaded at 100h.
   The resident kernel comes first and ends on a paragraph boundary at
   KernelEnd: everything from there to the end of the DOS block is the image
   that sleeps in expanded memory or in the swap file. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(ComEntry)

SECTIONS
{
  /* The kernel's variables: in the PSP's command tail, which nothing reads
     once the program has started; the start-up zeroes them. The rest of
     the tail, from C0h, holds the swap file's vector chunks. */
  . = 0x80;
  .kernel_psp (NOLOAD) : { KEEP(*(.kernel_psp)) }
  ASSERT(. <= 0xC0, "the kernel's variables must leave the PSP from C0h free")

  . = 0x100;
  KernelStart = .;
  .kernel : {
    KEEP(*(.kernel_entry))
    KEEP(*(.kernel))
    /* The store's code: the routines that move the image to and from
       expanded memory, or those for the swap file. Only the store chosen at
       installation stays resident; the installation copies its routines
       here from the image (see .store_ems and .store_file below). */
    StoreSlot = .;
    . += MAX(SIZEOF(.store_ems), SIZEOF(.store_file));
    /* The keyboard handlers, the same way: the pair for a BIOS with the
       keyboard intercept, or the pair that reads the port. */
    KeyboardSlot = .;
    . += MAX(SIZEOF(.keyboard_intercept), SIZEOF(.keyboard_port));
    . = ALIGN(16);
  }
  KernelEnd = .;
  KernelParagraphs = KernelEnd >> 4;

  /* The first kilobyte of the image holds the interrupt vectors that the
     kernel exchanges with the vector table on every wake and sleep; at the
     start of the image it never straddles an expanded memory page. */
  .image_vectors (NOLOAD) : {
    ImageVectors = .;
    . += 1024;
  }

  ASSERT(ImageVectors == KernelEnd, "the vector slot must open the image")

  /* Both stores' routines are linked to run in the kernel's StoreSlot, and
     both keyboard pairs in its KeyboardSlot, but loaded in the vector slot,
     which holds nothing until the installation has copied the chosen
     routines into the kernel. */
  .store_ems StoreSlot : AT(ImageVectors) { KEEP(*(.store_ems)) }
  .store_file StoreSlot : AT(ImageVectors + SIZEOF(.store_ems)) { KEEP(*(.store_file)) }
  StoreEmsLoad = LOADADDR(.store_ems);
  StoreEmsBytes = SIZEOF(.store_ems);
  StoreFileLoad = LOADADDR(.store_file);
  StoreFileBytes = SIZEOF(.store_file);
  .keyboard_intercept KeyboardSlot : AT(ImageVectors + SIZEOF(.store_ems) + SIZEOF(.store_file)) { KEEP(*(.keyboard_intercept)) }
  .keyboard_port KeyboardSlot : AT(LOADADDR(.keyboard_intercept) + SIZEOF(.keyboard_intercept)) { KEEP(*(.keyboard_port)) }
  KeyboardInterceptLoad = LOADADDR(.keyboard_intercept);
  KeyboardInterceptBytes = SIZEOF(.keyboard_intercept);
  KeyboardPortLoad = LOADADDR(.keyboard_port);
  KeyboardPortBytes = SIZEOF(.keyboard_port);
  ASSERT(SIZEOF(.store_ems) + SIZEOF(.store_file) + SIZEOF(.keyboard_intercept) + SIZEOF(.keyboard_port) <= 1024,
         "the stores' and the keyboard's routines must fit in the vector slot")
  . = ImageVectors + 1024;
  /* The image goes on where the vector slot ends, loaded where it runs. */
  .startup : AT(ADDR(.startup)) { KEEP(*(.startup)) }
  .text : { *(.text .text.*) }
  CodeEnd = .;
  .rodata : { *(.rodata .rodata.*) }
  .init_array : {
    InitArrayStart = .;
    KEEP(*(SORT(.init_array.*)))
    KEEP(*(.init_array))
    InitArrayEnd = .;
  }
  /* The initialized data's bytes lie here in the file; the start-up copies
     them to their place among the bss, after the screen buffers. */
  DataLoad = .;

  /* The two screen buffers (and the interrupted program's mouse and
     coprocessor states), written afresh at every activation before they
     are read, lie between the code and the stack and the small
     variables that every call writes: emulators that translate code
     (QEMU, DOSBox's dynamic core) watch each write into a 4 KB page holding
     code they have translated, and in QEMU a stack in the code's last page
     made every push and call of the image take its slow path. They hold
     nothing from one activation to the next, so a wake from the swap file
     never reads them and a sleep never writes them. */
  .bss_scratch (NOLOAD) : ALIGN(16) {
    BssStart = .;
    *(.bss.WorkArea)
    *(.bss.CycleSnapshot)
    *(.bss.ActivationState)
    ScratchBuffersEnd = .;
  }
  /* The kept part starts on a sector of the swap file (see below). */
  ScratchEnd = KernelEnd + ALIGN(ScratchBuffersEnd - KernelEnd, 512);

  /* What a sleep keeps: the data, the stack and the other variables, in
     one piece from ScratchEnd to ImageInUseEnd. Everything below the
     screen buffers (the vector slot, the code and the constants) is the
     same at every sleep as the first sleep wrote it. */
  .data ScratchEnd : AT(DataLoad) { KEEP(*(.data.swap_stamp)) *(.data .data.*) }
  /* The swap stamp opens the kept part, whose first sector the sleep writes
     whole: DOS transfers whole sectors straight to the disk, while a
     sector written in part stays in its buffers, and a wake soon after a
     disk change would read the stamp from a buffer of the old disk. */
  ASSERT(ImageSwapStamp == ScratchEnd, "the swap stamp must open the kept part")
  DataBytes = SIZEOF(.data);
  DataLoadLast = DataLoad + SIZEOF(.data) - 1;
  DataLast = ScratchEnd + SIZEOF(.data) - 1;
  DataEnd = ScratchEnd + SIZEOF(.data);
  ImageFileEnd = DataLoad + SIZEOF(.data);
  .got : { *(.got) *(.got.plt) *(.igot.plt) *(.iplt) }
  ASSERT(SIZEOF(.got) == 0, "the image must not need a global offset table")

  .bss (NOLOAD) : {
    *(.bss .bss.*)
    *(COMMON)
  }
  /* The installation is loaded after the data's bytes, where bss will be,
     and moved above it: a smaller bss (SELFTEST.COM's) is made as large,
     so the move never overlaps itself. */
  . = MAX(., ImageFileEnd + SIZEOF(.install));
  . = ALIGN(16);
  BssEnd = .;
  ImageInUseEnd = .;
  /* (SELFTEST.COM has no screen buffers and a smaller image.) */
  ASSERT(!DEFINED(CycleSnapshot) || ImageStackBottom >= CodeEnd + 4096, "the image's stack must not share a 4 KB page with its code")
  ImageInUseParagraphs = ImageInUseEnd >> 4;
  ImageUsedParagraphs = (ImageInUseEnd - KernelEnd) >> 4;
  ImageUsedBytes = ImageInUseEnd - KernelEnd;
  /* A wake from the swap file reads the first half's start, up to the
     screen buffers, and its kept part; a sleep writes the kept part. */
  ImageReadBytes = BssStart - KernelEnd;
  ImageKeptOffset = ScratchEnd - KernelEnd;
  ImageKeptBytes = ImageInUseEnd - ScratchEnd;
  ASSERT(ImageKeptBytes >= 512, "the kept part's first sector must be whole")
  ASSERT(2 * ImageUsedBytes <= 0x10000, "the swap file's two halves must lie below 64 KB: the kernel seeks with 16-bit offsets")
  /* The first half of the swap file holds the image from KernelEnd on, so
     the stamp the kernel checks at a wake lies at the same offset there. */
  ImageSwapStampOffset = ImageSwapStamp - KernelEnd;
  ASSERT(ImageInUseEnd <= 0xFF00, "the image and its stack must fit in the segment")

  /* The installation: code that runs once, before the first sleep stores
     the image, and is never stored, so that it does not move at every wake.
     It is loaded after the data, where bss will be, and Start moves it just
     above the image's used part before it zeroes bss. */
  .install ImageInUseEnd : AT(ImageFileEnd) { *(.install .install.*) . = ALIGN(16); }
  InstallLoad = LOADADDR(.install);
  InstallBytes = SIZEOF(.install);
  ImageStartEnd = ADDR(.install) + SIZEOF(.install);
  ImageStartParagraphs = ImageStartEnd >> 4;
  ASSERT(InstallBytes <= ImageInUseEnd - ImageFileEnd, "the installation's move must not overlap itself")
  ASSERT(ImageStartEnd <= 0xFF00, "the image and the installation must fit in the segment")

  /DISCARD/ : {
    *(.eh_frame*) *(.comment) *(.note*) *(.group) *(.rel.*) *(.debug*)
  }
}
