import { defaultRangeExtractor, measureElement, type Range, useVirtualizer, type Virtualizer } from "@tanstack/react-virtual";
import { type KeyboardEvent, type ReactNode, useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import { mergeClassNames } from "../lib/mergeClassNames";

// A row's keyboard stop: the element that arrow keys, Home and End move the focus to.
export const ROW_STOP = { "data-row-stop": "" } as const;

const OVERSCAN = 6;
const NAVIGATION_KEYS = new Set(["ArrowDown", "ArrowUp", "Home", "End"]);

// A row just rendered takes its last known height (or the estimate) and is measured by the resize observer once the
// frame is laid out, not by a layout forced in the middle of a render.
function measureRow(element: Element, entry: ResizeObserverEntry | undefined, instance: Virtualizer<HTMLElement, Element>) {
  if (entry) return measureElement(element, entry, instance);
  const index = instance.indexFromElement(element);
  return instance.itemSizeCache.get(instance.options.getItemKey(index)) ?? instance.options.estimateSize(index);
}

type VirtualListProps<T> = {
  items: readonly T[];
  itemKey: (item: T) => string;
  // A row's expected height in pixels, gaps included; rendered rows are measured.
  estimateSize: number;
  renderItem: (item: T, index: number) => ReactNode;
  // A row kept rendered and scrolled into view whenever it changes (the selection, the active import).
  activeIndex?: number;
  // The scrolling ancestor the list lies in; without one the list is its own scroll box (give it a height).
  scrollParent?: () => HTMLElement | null;
  as?: "div" | "ul";
  className?: string;
  label?: string;
};

// The list renders only the rows in view and a few around them, plus the focused and the active row, so that the
// focus and the selection survive scrolling. Arrow keys, Home and End move the focus from row to row.
export function VirtualList<T>({
  items,
  itemKey,
  estimateSize,
  renderItem,
  activeIndex = -1,
  scrollParent,
  as = "div",
  className,
  label,
}: VirtualListProps<T>) {
  const listRef = useRef<HTMLDivElement | null>(null);
  const rowsRef = useRef<HTMLElement | null>(null);
  const [scrollMargin, setScrollMargin] = useState(0);
  const [focusedIndex, setFocusedIndex] = useState(-1);
  const [focusRequest, setFocusRequest] = useState<number | null>(null);
  const scroller = useCallback(
    () => (scrollParent ? scrollParent() : listRef.current),
    [scrollParent],
  );

  const rangeExtractor = useCallback(
    (range: Range) => {
      const indexes = defaultRangeExtractor(range);
      for (const pinned of [activeIndex, focusedIndex]) {
        if (pinned >= 0 && pinned < range.count && !indexes.includes(pinned)) indexes.push(pinned);
      }
      return indexes.sort((a, b) => a - b);
    },
    [activeIndex, focusedIndex],
  );

  // Where the rows start inside the scroll box: past its padding, or past what lies above the list in a scrolling
  // ancestor (the chips, which may change height). Measured when the list or its items change and, after a layout,
  // whenever the scroll box or one of its children changes size; until then the overscan covers a change above it.
  const measureScrollMargin = useCallback(() => {
    const parent = scroller();
    const list = rowsRef.current;
    if (!parent || !list) return;
    const margin = list.getBoundingClientRect().top - parent.getBoundingClientRect().top + parent.scrollTop;
    setScrollMargin((current) => (Math.abs(margin - current) > 0.5 ? margin : current));
  }, [scroller]);
  useEffect(() => {
    const parent = scroller();
    if (!parent || typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(measureScrollMargin);
    for (const element of [parent, ...parent.children]) observer.observe(element);
    return () => observer.disconnect();
  }, [scroller, measureScrollMargin]);

  // Of fixed identity while the items stay the same: a new one makes the virtualizer lay out every row again.
  const getItemKey = useCallback((index: number) => itemKey(items[index]!), [items, itemKey]);
  const virtualizer = useVirtualizer({
    count: items.length,
    getScrollElement: scroller,
    estimateSize: () => estimateSize,
    getItemKey,
    overscan: OVERSCAN,
    scrollMargin,
    rangeExtractor,
    measureElement: measureRow,
  });

  useLayoutEffect(() => measureScrollMargin(), [measureScrollMargin, items]);

  // Before the frame is drawn, so that a row that moves on quickly (the active import) is never drawn out of view.
  // Reckoned from the offsets the list already knows: reading the box's layout here would lay out the page twice in
  // every frame of an import.
  // The scroller's height is read in render too: a list whose box had no height yet when its active row came (a
  // busy machine) scrolls once it has one.
  const viewHeight = virtualizer.scrollRect?.height ?? 0;
  useLayoutEffect(() => {
    const row = activeIndex < 0 ? undefined : virtualizer.measurementsCache[activeIndex];
    const element = scroller();
    if (!row || !element) return;
    const top = virtualizer.scrollOffset ?? 0;
    if (viewHeight === 0 || (row.start >= top && row.end <= top + viewHeight)) return;
    element.scrollTop = row.start < top ? row.start : row.end - viewHeight;
    // And again over the next frames, as rows measured on the way move it.
    virtualizer.scrollToIndex(activeIndex, { align: "auto" });
  }, [activeIndex, items, virtualizer, scroller, viewHeight]);

  // The requested row is rendered in the same pass as the request, pinned as the focused one.
  useLayoutEffect(() => {
    if (focusRequest === null) return;
    listRef.current?.querySelector<HTMLElement>(`[data-index="${focusRequest}"] [data-row-stop]`)?.focus();
    setFocusRequest(null);
  }, [focusRequest]);

  const rowIndexOf = (target: EventTarget) => {
    const row = (target as HTMLElement).closest?.("[data-index]");
    return row && listRef.current?.contains(row) ? Number(row.getAttribute("data-index")) : -1;
  };

  const onKeyDown = (event: KeyboardEvent) => {
    if (!NAVIGATION_KEYS.has(event.key) || !(event.target as HTMLElement).matches("[data-row-stop]")) return;
    const from = rowIndexOf(event.target);
    if (from < 0) return;
    const last = items.length - 1;
    const to = { ArrowDown: Math.min(from + 1, last), ArrowUp: Math.max(from - 1, 0), Home: 0, End: last }[event.key]!;
    event.preventDefault();
    setFocusedIndex(to);
    setFocusRequest(to);
    virtualizer.scrollToIndex(to, { align: "auto" });
  };

  const List = as;
  const Row = as === "ul" ? "li" : "div";
  const rows = virtualizer.getVirtualItems();
  return (
    <div
      ref={listRef}
      className={mergeClassNames(scrollParent ? undefined : "overflow-y-auto", className)}
      onKeyDown={onKeyDown}
      onFocus={(event) => {
        const index = rowIndexOf(event.target);
        if (index >= 0 && index !== focusedIndex) setFocusedIndex(index);
      }}
    >
      <List
        ref={(node: HTMLElement | null) => {
          rowsRef.current = node;
        }}
        aria-label={label} className="relative m-0 list-none p-0" style={{ height: virtualizer.getTotalSize() }}>
        {rows.map((row) => (
          <Row
            key={row.key}
            data-index={row.index}
            ref={virtualizer.measureElement}
            className="absolute top-0 left-0 w-full"
            style={{ transform: `translateY(${row.start - scrollMargin}px)` }}
          >
            {renderItem(items[row.index]!, row.index)}
          </Row>
        ))}
      </List>
    </div>
  );
}
