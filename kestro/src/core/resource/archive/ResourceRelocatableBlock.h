// Relocatable blocks in a binary stream: {reserved 64-bit, size, fix-up count, bytes, offsets};
// every offset names a 64-bit word of the block that receives the block's address added.
#pragma once

class fBinaryStream;

// The block (16-byte aligned, size rounded up to 8; owned by the caller, MemFree), or null when
// the stream is short (a stream that knows its length is checked before the block is made), a
// count exceeds the 8-byte words of the block or an offset lies outside the block.
void* ReadRelocatableBlock(fBinaryStream& stream);
