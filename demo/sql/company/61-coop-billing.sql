-- The water cooperative's billing and counter collection: the late-payment debit note's voucher
-- type and talonarios (A and B), and the settings that name them.

-- The debit note that records the surcharge of a late instalment once.
-- Its adjustment flags come with their columns (98-coop-billing.sql).
INSERT INTO GVA15 (IDENT_COMP, DESCRIPCIO, TIPO_COMP, AFEC_STK, AFECTA_STO) VALUES
  ('NDM', 'Nota de débito por mora', 'D', 'N', 'N');

INSERT INTO GVA43 (TALONARIO, COMPROB, DESCRIP, TIPO, SUCURSAL, PROXIMO, EDITA_NRO, DOC_ELECTR,
                   CONT_FISCA, DESTINO, NRO_DESDE, NRO_HASTA, FECHA_VTO, MET_CON_DE,
                   COMPROBANTE_CREDITO) VALUES
  (30, 'DEB', 'Débitos cobranza A', 'A', 30, '0JG26COFQT0LJ1EA', 0, 0, 0, 'I', 1, 99999999,
   NULL, '', 0),
  (31, 'DEB', 'Débitos cobranza B', 'B', 31, '0JG26COFQT0LJ1EA', 0, 0, 0, 'I', 1, 99999999,
   NULL, '', 0);

UPDATE OVCpParam SET debito_cobranza_comprobante = 'NDM', debito_cobranza_talonario_a = 30,
  debito_cobranza_talonario_b = 31, debito_cobranza_alicuota_iva = 1, reporte_recibo = 'recibo.fr3'
  WHERE ID = 1;

-- The billing run's talonarios: invoices A, electronic invoices B (CAE afterwards) and the
-- counter receipts.
INSERT INTO GVA43 (TALONARIO, COMPROB, DESCRIP, TIPO, SUCURSAL, PROXIMO, EDITA_NRO, DOC_ELECTR,
                   CONT_FISCA, DESTINO, NRO_DESDE, NRO_HASTA, FECHA_VTO, MET_CON_DE,
                   COMPROBANTE_CREDITO) VALUES
  (32, 'FAC', 'Facturas A cooperativa', 'A', 32, '0JG26COFQT0LJ1EA', 0, 0, 0, 'I', 1, 99999999,
   NULL, '', 0),
  (33, 'FAC', 'Facturas B cooperativa (CAE posterior)', 'B', 33, '0JG26COFQT0LJ1EA', 0, 1, 0, 'I',
   1, 99999999, NULL, 'D', 0),
  (34, 'REC', 'Recibos cooperativa', 'X', 34, '0JG26COFQT0LJ1EA', 0, 0, 0, 'I', 1, 99999999, NULL,
   '', 0);

-- The rounding and interest articles.
INSERT INTO STA11 (ID_STA11, COD_ARTICU, DESCRIPCIO, STOCK, USA_PARTID, DESCARGA_NEGATIVO_VENTAS,
                   DESCARGA_NEGATIVO_STOCK, ID_MEDIDA_STOCK, ID_MEDIDA_VENTAS, COD_IVA) VALUES
  (6101, 'CPRED', 'Redondeo', 0, 0, 1, 1, 1, 1, 1),
  (6102, 'CPINT', 'Interés por mora', 0, 0, 1, 1, 1, 1, 1);

-- Invoices go on account (sales profile 2).
UPDATE OVCpParam SET cod_perfil = '2', talonario_a = 32, talonario_b = 33, cod_articu_redondeo = 'CPRED',
  cod_articu_interes_por_mora = 'CPINT', cod_interes_por_mora = 'ANU36'
  WHERE ID = 1;

-- What a billed reading was priced at, step by step.
ALTER TABLE OVCpMedicionValor ADD orden INT NULL;
ALTER TABLE OVCpMedicionValor ADD cantidad DECIMAL(18,4) NULL;
ALTER TABLE OVCpMedicionValor ADD total DECIMAL(18,4) NULL;
ALTER TABLE OVCpMedicionValor ADD cod_calculo INT NULL;

-- Interest charged for each instalment paid late, once.
CREATE TABLE OVCpComprobanteIM (
  cod_conexion VARCHAR(100) NOT NULL,
  periodo VARCHAR(6) NULL,
  t_comp VARCHAR(3) NULL,
  n_comp VARCHAR(14) NULL,
  fecha_vto DATETIME NULL,
  fecha_cobro DATETIME NULL,
  dias DECIMAL(18,6) NULL,
  importe_interes DECIMAL(18,2) NULL,
  tasa_interes DECIMAL(18,4) NULL,
  periodo_expresion_tasa VARCHAR(1) NULL,
  t_comp_ref VARCHAR(3) NULL,
  n_comp_ref VARCHAR(14) NULL
);
CREATE INDEX OVCpComprobanteIM_cuota ON OVCpComprobanteIM (t_comp, n_comp, fecha_vto);
CREATE INDEX OVCpComprobanteIM_ref ON OVCpComprobanteIM (t_comp_ref, n_comp_ref);
CREATE INDEX OVCpComprobanteIM_conexion ON OVCpComprobanteIM (cod_conexion, periodo);

-- The additional charges an invoice consumed (one-off rows the run deleted, discounts it reset),
-- as they stood: annulling or reverting the invoice gives them back.
CREATE TABLE OVCpConexionAdComp (
  cod_conexion VARCHAR(100) NOT NULL,
  cod_articu VARCHAR(15) NOT NULL,
  importe DECIMAL(18,2) NULL,
  nro_de_lis INT NULL,
  vencimiento DATETIME NULL,
  descuento DECIMAL(18,2) NULL,
  tipo_descuento VARCHAR(20) NULL,
  vencimiento_descuento DATETIME NULL,
  novedad VARCHAR(1) NULL,
  leyenda_1 VARCHAR(100) NULL,
  leyenda_2 VARCHAR(100) NULL,
  leyenda_3 VARCHAR(100) NULL,
  leyenda_4 VARCHAR(100) NULL,
  leyenda_5 VARCHAR(100) NULL,
  t_comp VARCHAR(3) NOT NULL,
  n_comp VARCHAR(14) NOT NULL
);
CREATE INDEX OVCpConexionAdComp_comprobante ON OVCpConexionAdComp (t_comp, n_comp);

-- Every look-up a run makes per connection goes through an index.
CREATE INDEX OVCpConexionComp_periodo ON OVCpConexionComp (periodo, cod_conexion);
CREATE INDEX OVCpMedicion_periodo ON OVCpMedicion (cod_conexion, periodo, estado);
CREATE INDEX GVA12_cliente ON GVA12 (COD_CLIENT, ID_GVA12);
CREATE INDEX GVA46_cuota ON GVA46 (T_COMP, N_COMP, FECHA_VTO);
CREATE INDEX GVA07_cuota ON GVA07 (T_COMP, N_COMP, FECHA_VTO);
CREATE INDEX GVA53_comprobante ON GVA53 (T_COMP, N_COMP);

-- What an annulment also removes of an invoice: its other taxes' detail and its posted
-- accounting entries.
CREATE TABLE GVA63 (
  ID_GVA63 INTEGER PRIMARY KEY,
  T_COMP VARCHAR(3) NULL,
  N_COMP VARCHAR(14) NULL,
  COD_ALICUO INT NULL,
  IMPORTE DECIMAL(18,2) NULL
);
CREATE TABLE ASIENTO_GV (
  ID_ASIENTO_GV INTEGER PRIMARY KEY,
  ID_ASIENTO_COMPROBANTE_GV INT NULL,
  FECHA DATETIME NULL
);
