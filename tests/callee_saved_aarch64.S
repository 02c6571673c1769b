// callee_saved_call(kernel, args, before, after): calls kernel(args[0], ..., args[3]) with x19 to
// x29, d8 to d15 and sp set from `before`, and writes what they hold on its return to `after`.
// Both are struct CalleeSaved of callee_saved_test.cpp: x19 to x29, d8 to d15, then sp, 8 bytes
// each. The way back and `after` wait in memory of this file's own, where neither a kernel's
// registers nor its stack can reach them.
	.arch armv8-a
	.text
	.p2align 4
	.globl callee_saved_call
	.type callee_saved_call, %function
callee_saved_call:
	hint #25	// paciasp
	stp x29, x30, [sp, #-160]!
	stp x19, x20, [sp, #16]
	stp x21, x22, [sp, #32]
	stp x23, x24, [sp, #48]
	stp x25, x26, [sp, #64]
	stp x27, x28, [sp, #80]
	stp d8, d9, [sp, #96]
	stp d10, d11, [sp, #112]
	stp d12, d13, [sp, #128]
	stp d14, d15, [sp, #144]
	adrp x9, .Lway_back
	add x9, x9, :lo12:.Lway_back
	mov x10, sp
	stp x10, x3, [x9]
	mov x16, x0
	mov x17, x1
	ldp x19, x20, [x2]
	ldp x21, x22, [x2, #16]
	ldp x23, x24, [x2, #32]
	ldp x25, x26, [x2, #48]
	ldp x27, x28, [x2, #64]
	ldr x29, [x2, #80]
	ldp d8, d9, [x2, #88]
	ldp d10, d11, [x2, #104]
	ldp d12, d13, [x2, #120]
	ldp d14, d15, [x2, #136]
	ldr x9, [x2, #152]
	mov sp, x9
	ldp x0, x1, [x17]
	ldp x2, x3, [x17, #16]
	blr x16
	adrp x9, .Lway_back
	add x9, x9, :lo12:.Lway_back
	ldr x10, [x9, #8]
	stp x19, x20, [x10]
	stp x21, x22, [x10, #16]
	stp x23, x24, [x10, #32]
	stp x25, x26, [x10, #48]
	stp x27, x28, [x10, #64]
	str x29, [x10, #80]
	stp d8, d9, [x10, #88]
	stp d10, d11, [x10, #104]
	stp d12, d13, [x10, #120]
	stp d14, d15, [x10, #136]
	mov x11, sp
	str x11, [x10, #152]
	ldr x11, [x9]
	mov sp, x11
	ldp d14, d15, [sp, #144]
	ldp d12, d13, [sp, #128]
	ldp d10, d11, [sp, #112]
	ldp d8, d9, [sp, #96]
	ldp x27, x28, [sp, #80]
	ldp x25, x26, [sp, #64]
	ldp x23, x24, [sp, #48]
	ldp x21, x22, [sp, #32]
	ldp x19, x20, [sp, #16]
	ldp x29, x30, [sp], #160
	hint #29	// autiasp
	ret
	.size callee_saved_call, .-callee_saved_call

	.bss
	.p2align 3
.Lway_back:  // the caller's sp, then `after`
	.zero 16

	.section .note.GNU-stack, "", %progbits
	// Like the kernels', so that the test program is marked for BTI and PAC as the real one is.
	.section .note.gnu.property, "a"
	.p2align 3
	.word 4, 16, 5	// name size, description size, NT_GNU_PROPERTY_TYPE_0
	.asciz "GNU"
	.word 0xc0000000, 4, 3, 0	// GNU_PROPERTY_AARCH64_FEATURE_1_AND: BTI and PAC
