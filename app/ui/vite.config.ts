/// <reference types="vitest/config" />
import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vite';

export default defineConfig({
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    // The WebAssembly module stays a file of its own, never inlined into the script.
    assetsInlineLimit: (file) => (file.endsWith('.wasm') ? false : undefined),
  },
  optimizeDeps: {
    // The CRDT library finds its WebAssembly file beside its own module.
    exclude: ['loro-crdt'],
  },
  test: {
    include: ['tests/unit/**/*.test.ts'],
    alias: { 'loro-crdt/web': fileURLToPath(new URL('tests/unit/loro-node.ts', import.meta.url)) },
  },
});
