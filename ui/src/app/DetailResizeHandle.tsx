import { type KeyboardEvent, type PointerEvent, useEffect, useRef } from "react";
import { useTranslation } from "react-i18next";
import { clampDetailWidth, DETAIL_WIDTH_KEY_STEP, DETAIL_WIDTH_MAX, DETAIL_WIDTH_MIN } from "./detailWidth";

interface Props {
  width: number;
  onWidthChange: (width: number) => void;
}

// The left edge of the detail pane: dragging or the arrow keys move it; moving left widens the pane.
export function DetailResizeHandle({ width, onWidthChange }: Props) {
  const { t } = useTranslation();
  const stop = useRef<(() => void) | null>(null);
  useEffect(() => () => stop.current?.(), []);

  const startDrag = (event: PointerEvent<HTMLButtonElement>) => {
    event.preventDefault();
    stop.current?.();
    const handle = event.currentTarget;
    const pointerId = event.pointerId;
    const startX = event.clientX;
    const startWidth = width;
    try {
      handle.setPointerCapture(pointerId);
    } catch {
      // A pointer that is already gone cannot be captured; the window listeners still follow it.
    }
    document.body.classList.add("detail-resizing");
    const move = (e: globalThis.PointerEvent) => onWidthChange(clampDetailWidth(startWidth - (e.clientX - startX)));
    const end = () => {
      document.body.classList.remove("detail-resizing");
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", end);
      window.removeEventListener("pointercancel", end);
      stop.current = null;
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", end);
    window.addEventListener("pointercancel", end);
    stop.current = end;
  };

  const onKeyDown = (event: KeyboardEvent<HTMLButtonElement>) => {
    const step = event.key === "ArrowLeft" ? DETAIL_WIDTH_KEY_STEP : event.key === "ArrowRight" ? -DETAIL_WIDTH_KEY_STEP : 0;
    if (step === 0) return;
    event.preventDefault();
    onWidthChange(clampDetailWidth(width + step));
  };

  return (
    <button
      type="button"
      className="detail-resize-handle"
      role="separator"
      aria-orientation="vertical"
      aria-label={t("detail.resizePanel")}
      aria-valuemin={DETAIL_WIDTH_MIN}
      aria-valuemax={DETAIL_WIDTH_MAX}
      aria-valuenow={width}
      onPointerDown={startDrag}
      onKeyDown={onKeyDown}
    />
  );
}
