// Installed before anything else: the WebAssembly glue decodes strings through one long-lived
// TextDecoder, and some engines fail once a decoder has decoded about 2 GB. The guard swaps in
// a fresh inner decoder well before that, never in the middle of a stream.
const LIMIT = 1_500_000_000;
const MARK = Symbol.for('kestle.decoderGuard');

type Decodable = AllowSharedBufferSource | undefined;

export function installDecoderGuard(scope: { TextDecoder: typeof TextDecoder } = globalThis): void {
  const Platform = scope.TextDecoder;
  if (!Platform || (Platform as unknown as Record<symbol, boolean>)[MARK]) return;

  class GuardedDecoder extends Platform {
    private readonly args: ConstructorParameters<typeof TextDecoder>;
    private inner: TextDecoder;
    private decoded = 0;
    private streaming = false;

    constructor(...args: ConstructorParameters<typeof TextDecoder>) {
      super(...args);
      this.args = args;
      this.inner = new Platform(...args);
    }

    override decode(input?: Decodable, options?: TextDecodeOptions): string {
      const size = input ? input.byteLength : 0;
      const startsStream = options?.stream === true;
      if (!this.streaming && (this.decoded + size >= LIMIT || (startsStream && this.decoded > 0))) {
        this.inner = new Platform(...this.args);
        this.decoded = 0;
      }
      this.decoded += size;
      this.streaming = startsStream;
      return this.inner.decode(input, options);
    }
  }
  Object.defineProperty(GuardedDecoder, MARK, { value: true });
  scope.TextDecoder = GuardedDecoder;
}

installDecoderGuard();
