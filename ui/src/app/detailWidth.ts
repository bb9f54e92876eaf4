export const DETAIL_WIDTH_DEFAULT = 420;
export const DETAIL_WIDTH_MIN = 340;
export const DETAIL_WIDTH_MAX = 620;
export const DETAIL_WIDTH_KEY_STEP = 16;

export function clampDetailWidth(width: number): number {
  return Math.min(DETAIL_WIDTH_MAX, Math.max(DETAIL_WIDTH_MIN, Math.round(width)));
}
