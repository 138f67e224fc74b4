// Node loads the CRDT library's WebAssembly module by itself; the web build's loader has
// nothing left to do there.
export * from 'loro-crdt/nodejs';
export default async function init(): Promise<void> {}
