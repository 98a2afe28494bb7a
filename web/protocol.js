// The messages between the page (app.js) and its workers (worker.js), defined once: each request
// the page sends, and the answer it gets. The types are JSDoc, held by the type check in tests/web
// (tsc --checkJs); the page and the worker both load this file.
//
// A request is {id, op, ...its arguments}. A worker answers each with {id, result, heapBytes}
// once; while a conversion runs it also sends {id, progress: [done, total]}.
'use strict';

/**
 * A failure as the programs report it: the system's message and what varies beside it; `fault`
 * when the worker itself failed (its module is then replaced).
 * @typedef {{ok: false, error?: string, detail?: string, fault?: string, cancelled?: undefined}} Failure
 * @typedef {{cancelled: true, ok?: undefined}} Cancelled
 *
 * One of a picture's two bitmaps as the database stores it.
 * @typedef {{groupsPerRow: number, columns: number, rows: number, length: number}} BitmapSize
 *
 * A preview: the two bitmaps' sizes, and pictures of them at most `fit` large (full size, then
 * reduced); for a source also the payload built for it, which its conversion takes instead of
 * decoding the picture again, and for a JPEG its original in colour, at most `fit` large, with the
 * picture's own size (`columns` x `rows`).
 * Or, for a payload of at most the size the page asked for, that payload compressed: its records,
 * their sizes and CRC-32, and its length, in front of which its conversion puts the database.
 * @typedef {{records: Blob, sizes: Uint32Array, crc: number, payloadLength: number}} CompressedPayload
 * @typedef {{image: ImageBitmap, columns: number, rows: number}} Original
 * @typedef {{ok: true, bitmaps: BitmapSize[], images: ImageBitmap[], original?: Original, payload?: Blob, compressed?: CompressedPayload}} Preview
 *
 * A picture too large to draw: it converts all the same, from the payload built for it.
 * @typedef {{ok: false, tooLarge: true, error: string, detail: string, payload?: Blob, compressed?: CompressedPayload}} TooLarge
 *
 * @typedef {{table: string[][], types: string[], grayscale: string, text: string, databaseExtension: string, fieldBytes: number,
 *   reducedSide: number, progressDelay: number, headerRecord: string,
 *   pieceSize: number, piecesPerBlock: number, largestPayload: number}} Types
 * @typedef {{database: boolean, extension: string, type: string | null, name: string, output: string}} Described
 * @typedef {{ok: true, utf8BeyondAscii: boolean}} Surveyed
 * @typedef {{ok: true, blob: Blob, storedName: string, storedType: string, fileName: string,
 *   fileNameIsDatabase: boolean, replaced?: number, replacedNote?: string, crc?: number}} Converted
 *
 * A stretch of a database made in parts: its records, each record's size and their CRC-32; the
 * name of the file that holds the records on the disk, when they were written there.
 * @typedef {{ok: true, records: Blob, sizes: Uint32Array, crc: number, stored?: string}} Compressed
 * @typedef {{ok: true, blob: Blob, fileName: string}} Extracted
 *
 * The lower part of a large photo, decoded for the worker that previews it: its stored rows,
 * `rowCount` of the picture's width, and its thumbnail's part.
 * @typedef {{ok: true, rows: Uint8Array, rowCount: number, planes: Uint8Array}} Rows
 * @typedef {{ok: true, blob: Blob, names: string[]}} Zipped
 * @typedef {{ok: boolean, name?: string, type?: string, recordCount?: number, payloadLength?: number,
 *   bitmaps?: BitmapSize[], records?: {index: number, offset: number, prefix: number, stored: number, piece: number}[],
 *   preview?: Preview | Failure, error?: string, detail?: string, fault?: string}} Inspected
 *
 * The requests, each with its answer.
 * @typedef {{id: number, op: 'types'}} TypesRequest
 * @typedef {{id: number, op: 'describe', fileNames: string[]}} DescribeRequest
 * @typedef {{id: number, op: 'survey', file: File}} SurveyRequest
 * @typedef {{id: number, op: 'preview', file: File, fit: number[], compressUpTo?: number}} PreviewRequest
 * @typedef {{id: number, op: 'decodeRows', file: File, fit: number[], first: number}} DecodeRowsRequest
 * @typedef {{id: number, op: 'convert', file: File, payload?: Blob, type: string, name: string,
 *   encoding?: 'bytes' | 'windows-1252', fileName?: string}} ConvertRequest
 * @typedef {{id: number, op: 'compress', payload: Blob, offset: number, length: number, last: boolean,
 *   store?: string, name?: string}} CompressRequest
 * @typedef {{id: number, op: 'assemble', type: string, name: string, fileName: string, payloadLength: number,
 *   sizes: Uint32Array, parts: {records: Blob, crc: number}[]}} AssembleRequest
 * @typedef {{id: number, op: 'inspect', file: File, fit: number[]}} InspectRequest
 * @typedef {{id: number, op: 'extract', file: File}} ExtractRequest
 * @typedef {{id: number, op: 'zip', entries: {name: string, blob: Blob, crc?: number}[]}} ZipRequest
 * @typedef {{id: number, op: 'memory'}} MemoryRequest
 * @typedef {TypesRequest | DescribeRequest | SurveyRequest | PreviewRequest | DecodeRowsRequest | ConvertRequest | CompressRequest | AssembleRequest | InspectRequest | ExtractRequest |
 *   ZipRequest | MemoryRequest} WorkRequest
 *
 * @typedef {{types: Types, describe: Described[], survey: Surveyed, preview: Preview | TooLarge | Failure,
 *   decodeRows: Rows | Failure, convert: Converted | Failure,
 *   compress: Compressed | Failure, assemble: Converted | Failure,
 *   inspect: Inspected, extract: Extracted | Failure, zip: Zipped | Failure, memory: {bytes: number}}} Results
 * @typedef {Results[keyof Results] | Cancelled | Failure} Result
 *
 * What a worker sends back: with the answer, how much memory its module holds now; while a
 * request runs, how far it is, or a request for another worker to take a part of it (`help`, a
 * request without its id), which the page answers with {helping: id, granted} at once and, when
 * granted, {helped: id, result} once the other worker has answered.
 * @typedef {{helping: number, granted: boolean} | {helped: number, result: Rows | Failure | Cancelled}} HelpAnswer
 * @typedef {{id: number, result: Result, heapBytes: number, progress?: undefined, help?: undefined} |
 *   {id: number, progress: number[], result?: undefined, heapBytes?: undefined, help?: undefined} |
 *   {id: number, help: Omit<DecodeRowsRequest, 'id'>, result?: undefined, progress?: undefined, heapBytes?: undefined}} Answer
 */

// Requests answered at once, which go ahead of the work that waits (a file's fields are filled in
// while pictures are still being drawn).
// The front of a database made in parts goes ahead as well: its stretches are done.
const kQuickRequests = ['types', 'describe', 'assemble'];
