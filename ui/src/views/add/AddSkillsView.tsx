import { CircleAlert, FolderInput, Link, LoaderCircle, Search, Sparkles, TriangleAlert } from "lucide-react";
import { type FormEvent, useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { useVaultSkills } from "../../api/queries";
import { errorText } from "../../api/runtime";
import type { MarketSkill } from "../../api/types";
import { VirtualList } from "../../components/VirtualList";
import { useLocale } from "../../i18n/useLocale";
import { useLatestCallback } from "../../lib/useLatestCallback";
import { useAppState } from "../../state/AppStateProvider";
import { MarketResultRow } from "./MarketResultRow";
import { MarketSkillDetailPanel } from "./MarketSkillDetailPanel";
import { NoticeBanner, OptionCard, SourceTab } from "./MarketPieces";
import { findListing, followSelection, isSearchable, type ListingKey, listingKey, sameListing } from "./marketSelection";
import { type KeyedInstallResult, useMarketDetail, useMarketInstall, useMarketSearch } from "./useMarketQueries";

type Tab = "market" | "local" | "link";

export const quickQueries = ["pdf", "github", "research", "browser"] as const;

const EMPTY: MarketSkill[] = [];
// A result row's height; rendered rows are measured.
const RESULT_ROW_HEIGHT = 92;
const resultKey = (item: MarketSkill) => `${item.source}\u0000${item.remote_id}`;

// The whole state lives in this component, so leaving the view drops it.
export function AddSkillsView() {
  const { t } = useTranslation();
  const locale = useLocale();
  const { setActiveView, setSelected, notify, notifyError } = useAppState();
  const vaultSkills = useVaultSkills();
  const [tab, setTab] = useState<Tab>("market");
  const [queryText, setQueryText] = useState("");
  const [submittedQuery, setSubmittedQuery] = useState("");
  const [selectedKey, setSelectedKey] = useState<ListingKey | null>(null);
  const [installResult, setInstallResult] = useState<KeyedInstallResult | null>(null);
  const field = useRef<HTMLInputElement>(null);

  const search = useMarketSearch(submittedQuery);
  const items = search.data?.items ?? EMPTY;
  const selected = findListing(items, selectedKey);
  const detail = useMarketDetail(selected);

  const install = useMarketInstall(
    (installed) => {
      setInstallResult(installed);
      notify(t(installed.result.already_installed ? "market.alreadyInLibrary" : "market.installSuccess"));
    },
    (reason) => notifyError(errorText(reason)),
  );

  // A new selection forgets the last install result.
  const select = useCallback(
    (key: ListingKey | null) => {
      if (sameListing(selectedKey, key)) return;
      setSelectedKey(key);
      setInstallResult(null);
    },
    [selectedKey],
  );

  const selectItem = useLatestCallback((item: MarketSkill) => select(listingKey(item)));
  const selectedIndex = useMemo(
    () => (selectedKey === null ? -1 : items.findIndex((item) => sameListing(listingKey(item), selectedKey))),
    [items, selectedKey],
  );

  // Only an answer moves the selection: while a new search runs, the previous choice waits for its answer.
  useEffect(() => {
    if (search.data) select(followSelection(search.data.items, selectedKey));
  }, [search.data, selectedKey, select]);

  useEffect(() => {
    if (tab === "market") field.current?.focus();
  }, [tab]);

  const submit = (event: FormEvent) => {
    event.preventDefault();
    const query = queryText.trim();
    if (!isSearchable(query)) {
      notifyError(t("market.minimumQuery"));
      return;
    }
    setInstallResult(null);
    setSubmittedQuery(query);
  };

  const runQuickQuery = (query: string) => {
    setQueryText(query);
    setSubmittedQuery(query);
  };

  const startInstall = () => {
    const listing = detail.data?.skill ?? selected;
    if (listing) install.mutate({ listing, locale, query: submittedQuery });
  };

  const selectedInstall = installResult && selected && sameListing(installResult.key, listingKey(selected)) ? installResult.result : null;

  const openInstalled = () => {
    if (!selected) return;
    const skill = selectedInstall?.skill ?? vaultSkills.data?.find((candidate) => candidate.slug === selected.slug);
    if (skill) setSelected({ kind: "record", item: skill });
    setActiveView("main");
  };

  const submitted = submittedQuery !== "";
  return (
    <div className="mx-auto flex w-full max-w-[1120px] flex-col gap-6 p-8">
      <header className="flex items-center gap-3">
        <div className="flex size-11 shrink-0 items-center justify-center rounded-xl bg-accent/15 text-accent">
          <Sparkles size={20} aria-hidden="true" />
        </div>
        <div className="min-w-0">
          <h1 className="text-xl font-semibold text-text">{t("market.title")}</h1>
          <p className="text-sm text-text-dim">{t("market.subtitle")}</p>
        </div>
      </header>

      <div role="tablist" className="inline-flex w-fit gap-1 rounded-xl border border-text/10 bg-surface/60 p-1">
        <SourceTab active={tab === "market"} onClick={() => setTab("market")} icon={Search}>
          {t("market.tabs.market")}
        </SourceTab>
        <SourceTab active={tab === "local"} onClick={() => setTab("local")} icon={FolderInput}>
          {t("market.tabs.local")}
        </SourceTab>
        <SourceTab active={tab === "link"} onClick={() => setTab("link")} icon={Link}>
          {t("market.tabs.link")}
        </SourceTab>
      </div>

      {tab === "market" && (
        <>
          <form onSubmit={submit} className="flex max-w-[672px] gap-2" role="search">
            <div className="relative min-w-0 flex-1">
              <Search size={16} aria-hidden="true" className="pointer-events-none absolute top-1/2 left-3 -translate-y-1/2 text-text-faint" />
              <input
                ref={field}
                type="search"
                value={queryText}
                onChange={(event) => setQueryText(event.target.value)}
                placeholder={t("market.searchPlaceholder")}
                aria-label={t("market.searchPlaceholder")}
                autoCapitalize="off"
                autoCorrect="off"
                spellCheck={false}
                className="w-full rounded-lg border border-text/10 bg-surface/60 py-2 pr-3 pl-9 text-sm text-text placeholder:text-text-faint"
              />
            </div>
            <button
              type="submit"
              disabled={search.isFetching}
              className="inline-flex items-center gap-1.5 rounded-lg bg-accent px-4 py-2 text-sm font-medium text-bg disabled:opacity-60"
            >
              {search.isFetching ? (
                <LoaderCircle size={15} aria-hidden="true" className="animate-spin" />
              ) : (
                <Search size={15} aria-hidden="true" />
              )}
              {t("market.search")}
            </button>
          </form>

          {!submitted && (
            <div className="max-w-[672px] rounded-xl border border-text/10 bg-surface/60 p-5">
              <h2 className="text-base font-semibold text-text">{t("market.startTitle")}</h2>
              <p className="mt-1 text-sm text-text-dim">{t("market.startDescription")}</p>
              <div className="mt-4 flex flex-wrap gap-2">
                {quickQueries.map((query) => (
                  <button
                    key={query}
                    type="button"
                    onClick={() => runQuickQuery(query)}
                    className="rounded-full border border-text/10 px-3 py-1 text-sm text-text-dim hover:border-accent/50 hover:text-text"
                  >
                    {query}
                  </button>
                ))}
              </div>
            </div>
          )}

          {submitted && search.isError && (
            <NoticeBanner icon={CircleAlert} tone="danger">
              <span>{errorText(search.error)}</span>{" "}
              <button type="button" onClick={() => void search.refetch()} className="font-medium underline underline-offset-2">
                {t("market.retry")}
              </button>
            </NoticeBanner>
          )}

          {search.data?.source_errors.map((sourceError, index) => (
            <NoticeBanner key={`${index}:${sourceError.source}`} icon={TriangleAlert} tone="warning">
              {t("market.sourceUnavailable", { source: sourceError.source, message: sourceError.message })}
            </NoticeBanner>
          ))}

          {submitted && search.isSuccess && items.length === 0 && (
            <div className="flex flex-col items-center gap-2 py-12 text-sm text-text-dim">
              <Search size={22} aria-hidden="true" className="text-text-faint" />
              <p>{t("market.noResults", { query: submittedQuery })}</p>
            </div>
          )}

          {items.length > 0 && (
            <div className="grid min-h-[520px] grid-cols-[minmax(270px,0.78fr)_minmax(360px,1.22fr)] overflow-hidden rounded-xl border border-text/10 bg-surface/40">
              <div className="min-w-0 border-r border-text/10">
                <div className="border-b border-text/10 px-4 py-2.5 text-xs font-medium text-text-faint">
                  {t("market.resultsCount", { count: items.length })}
                </div>
                <VirtualList
                  items={items}
                  itemKey={resultKey}
                  estimateSize={RESULT_ROW_HEIGHT}
                  activeIndex={selectedIndex}
                  className="max-h-[680px]"
                  renderItem={(item) => (
                    <MarketResultRow skill={item} selected={sameListing(listingKey(item), selectedKey)} onSelect={selectItem} />
                  )}
                />
              </div>
              <div className="min-w-0">
                {selected && (
                  <MarketSkillDetailPanel
                    key={`${selected.source}\u0000${selected.remote_id}`}
                    skill={selected}
                    detail={detail.data}
                    isLoading={detail.isLoading}
                    error={detail.error}
                    isInstalling={install.isPending}
                    installResult={selectedInstall}
                    onRetry={() => void detail.refetch()}
                    onInstall={startInstall}
                    onOpenInstalled={openInstalled}
                  />
                )}
              </div>
            </div>
          )}
        </>
      )}

      {tab === "local" && (
        <OptionCard
          icon={FolderInput}
          title={t("market.localTitle")}
          description={t("market.localDescription")}
          action={t("market.openLocalImport")}
          onAction={() => setActiveView("settings")}
        />
      )}

      {tab === "link" && (
        <OptionCard icon={Link} title={t("market.linkTitle")} description={t("market.linkDescription")} action={t("market.comingSoon")} disabled />
      )}
    </div>
  );
}
