// Answers commands when the page is opened on a development host without the core. Commands without sample data
// reject with the preview's message.
export async function previewInvoke(command: string, _args: Record<string, unknown>): Promise<unknown> {
  throw new Error(`“${command}”在网页 UI 预览模式下不可用，请在 Dornavelt Mac App 中测试此操作。`);
}
