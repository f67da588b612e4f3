// x86-64 System V context switch for fibers. Saves the callee-saved registers and the SSE and
// x87 control words on the old stack, stores its pointer, and resumes from the new stack.
        .text
        .globl  kestro_fiber_jump
        .type   kestro_fiber_jump,@function
        .p2align 4
// void kestro_fiber_jump(void** saveSp /*rdi*/, void* newSp /*rsi*/)
kestro_fiber_jump:
        .cfi_startproc
        pushq   %rbp
        pushq   %rbx
        pushq   %r12
        pushq   %r13
        pushq   %r14
        pushq   %r15
        subq    $8, %rsp
        stmxcsr (%rsp)
        fnstcw  4(%rsp)
        movq    %rsp, (%rdi)
        movq    %rsi, %rsp
        ldmxcsr (%rsp)
        fldcw   4(%rsp)
        addq    $8, %rsp
        popq    %r15
        popq    %r14
        popq    %r13
        popq    %r12
        popq    %rbx
        popq    %rbp
        // An indirect jump rather than ret: the return-stack predictor cannot know the other
        // context's return address, the branch target buffer learns it.
        popq    %rcx
        jmpq    *%rcx
        .cfi_endproc
        .size   kestro_fiber_jump,.-kestro_fiber_jump

        .globl  kestro_fiber_trampoline
        .type   kestro_fiber_trampoline,@function
        .p2align 4
// First code of a new fiber: r12 holds the fiber record. Unwinders stop here.
kestro_fiber_trampoline:
        .cfi_startproc
        .cfi_undefined rip
        xorl    %ebp, %ebp
        movq    %r12, %rdi
        call    kestro_fiber_entry
        ud2
        .cfi_endproc
        .size   kestro_fiber_trampoline,.-kestro_fiber_trampoline

        .section .note.GNU-stack,"",@progbits
