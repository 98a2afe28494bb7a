// What the page's scripts find loaded beside them: the module's loader (korvane.js, made by
// emscripten) and the zip writer (zip.js).
declare function createKorvane(options: object): Promise<any>;
declare const KorvaneZip: {
  plainName(typed: string, fallback: string): string;
  entryNames(typed: string[], fallback?: string): string[];
  zipParts(entries: {name: string, size: number, crc: number, data: Blob}[], date?: Date, limits?: object): BlobPart[];
};
